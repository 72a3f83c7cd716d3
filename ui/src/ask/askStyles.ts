export const ASK_CSS = `
.ask-panel{flex:1;display:flex;flex-direction:column;height:100%;min-height:0;color:var(--text-primary)}
.ask-header{display:flex;justify-content:space-between;gap:6px;padding:8px 10px;border-bottom:1px solid var(--border-faint)}
.ask-header button,.ask-empty-config button{font-size:12px;padding:3px 8px;border-radius:6px;border:1px solid var(--border);background:var(--bg-overlay);color:var(--text-primary);cursor:pointer}
.ask-target{display:flex;align-items:center;gap:6px;margin:6px 10px 0;font-size:11px;padding:3px 8px;border-radius:999px;background:var(--bg-overlay);align-self:flex-start;max-width:calc(100% - 20px)}
.ask-target-name{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.ask-target-clear{cursor:pointer;color:var(--text-muted)}
.ask-messages{flex:1;overflow-y:auto;padding:10px;display:flex;flex-direction:column;gap:10px;min-height:0}
.ask-msg{font-size:12px;line-height:1.7;word-break:break-word}
.ask-msg-user{align-self:flex-end;max-width:85%;background:var(--accent);color:var(--on-accent);padding:6px 10px;border-radius:12px 12px 2px 12px;white-space:pre-wrap}
.ask-msg-assistant{align-self:stretch}
.ask-msg-assistant p{margin:0 0 6px}
.ask-heading{margin:8px 0 4px}
.ask-inline-code{font-family:var(--font-mono);background:var(--bg-overlay);padding:0 3px;border-radius:3px}
.ask-code-block{font-family:var(--font-mono);background:var(--bg-overlay);padding:8px;border-radius:6px;overflow-x:auto}
.ask-blockquote{margin:4px 0;padding-left:8px;border-left:3px solid var(--border);color:var(--text-muted)}
.ask-table-wrap{overflow-x:auto}
.ask-table-wrap table{border-collapse:collapse}
.ask-table-wrap th,.ask-table-wrap td{border:1px solid var(--border);padding:2px 6px}
.ask-hr{border:none;border-top:1px solid var(--border)}
.ask-link{color:var(--accent)}
.ask-wikilink{color:var(--accent);text-decoration:underline dotted;cursor:pointer}
.ask-wikilink:hover{text-decoration-style:solid}
.ask-phase{color:var(--text-muted);animation:ask-pulse 1.4s ease-in-out infinite}
@keyframes ask-pulse{0%,100%{opacity:.45}50%{opacity:1}}
.ask-cursor{display:inline-block;width:2px;height:14px;background:var(--accent);vertical-align:middle;animation:ask-blink .8s step-end infinite}
@keyframes ask-blink{50%{opacity:0}}
.ask-empty{margin:auto;text-align:center;color:var(--text-muted);font-size:12px}
.ask-empty-mark{width:36px;height:36px;border-radius:50%;border:1px solid var(--border);display:flex;align-items:center;justify-content:center;margin:0 auto 8px;font-size:16px}
.ask-empty-hint{font-size:11px;margin-top:4px}
.ask-empty-config{margin:auto;text-align:center;padding:20px;font-size:12px}
.ask-empty-config-title{font-weight:600;margin-bottom:6px}
.ask-empty-config p{color:var(--text-muted);margin-bottom:10px}
.ask-input-row{display:flex;gap:6px;padding:8px 10px;border-top:1px solid var(--border-faint)}
.ask-input-row input{flex:1;min-width:0;font-size:12px;padding:5px 8px;border-radius:6px;border:1px solid var(--border);background:var(--bg-base);color:var(--text-primary)}
.ask-send,.ask-stop{font-size:12px;padding:4px 10px;border-radius:6px;border:none;cursor:pointer;background:var(--accent);color:var(--on-accent)}
.ask-send:disabled{opacity:.5;cursor:default}
.ask-stop{background:#f87171;color:#fff;display:flex;align-items:center;gap:4px}
.ask-stop-mark{width:8px;height:8px;background:currentColor;border-radius:1px}
.ask-history-row{padding:6px 8px;border-radius:6px;cursor:pointer}
.ask-history-row:hover{background:var(--bg-overlay)}
.ask-history-row-active{background:var(--bg-overlay)}
.ask-history-row-armed{background:color-mix(in srgb,#e05252 15%,transparent)}
.ask-history-title{font-size:12px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.ask-history-meta{font-size:10px;color:var(--text-muted);display:flex;gap:6px}
.ask-history-hint{font-size:10px;color:#e05252}
.ask-history-none{color:var(--text-muted);font-size:12px;text-align:center;margin-top:20px}
`;
