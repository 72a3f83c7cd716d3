export const SM_CSS = `
.sm-backdrop{position:fixed;inset:0;z-index:900;display:flex;align-items:center;justify-content:center;background:rgb(0 0 0 / 45%)}
.sm-dialog{position:relative;display:flex;width:min(760px,88vw);height:min(560px,84vh);background:var(--bg-panel);border:1px solid var(--border);border-radius:12px;box-shadow:0 12px 40px rgb(0 0 0 / 35%);overflow:hidden;color:var(--text-primary)}
.sm-nav{width:150px;flex:none;padding:12px 8px;border-right:1px solid var(--border-faint);display:flex;flex-direction:column;gap:2px}
.sm-cat{font-size:12px;padding:6px 10px;border-radius:6px;cursor:pointer;color:var(--text-primary)}
.sm-cat.active{background:var(--bg-overlay);color:var(--accent)}
.sm-body{flex:1;overflow-y:auto;padding:20px 24px}
.sm-section[hidden]{display:none}
.sm-title{font-size:15px;font-weight:600;margin-bottom:14px}
.sm-close{position:absolute;top:8px;right:12px;font-size:18px;color:var(--text-muted);background:none;border:none;cursor:pointer}
.sp-loading,.sp-gated-notice,.sp-hint{font-size:12px;color:var(--text-muted)}
.sp-button{font-size:12px;padding:5px 12px;border-radius:6px;border:1px solid var(--border);background:var(--bg-overlay);color:var(--text-primary);cursor:pointer}
.sp-primary{background:var(--accent);border-color:var(--accent);color:var(--on-accent)}
.sp-saved{font-size:12px;color:#a6e3a1;margin-top:12px}
[data-theme=light] .sp-saved{color:#2a7a3b}
.sp-save-row{margin-top:12px}
.sp-themes{display:flex;gap:8px}
.sp-theme.active{border-color:var(--accent);color:var(--accent)}
.sp-dir-row{display:flex;align-items:center;gap:10px;font-size:12px}
.sp-dir-path{flex:1;font-family:var(--font-mono);word-break:break-all}
.sp-field{font-size:12px;padding:5px 8px;border-radius:6px;border:1px solid var(--border);background:var(--bg-base);color:var(--text-primary);width:100%;margin:8px 0}
.sp-consolidate{display:flex;flex-direction:column;align-items:flex-start;gap:6px;font-size:12px;margin-top:16px}
.sp-mono{font-family:var(--font-mono);font-size:11px;word-break:break-all}
.sp-warn{color:#f87171}
.sp-status{font-size:12px;margin-top:8px}
.sp-about{display:flex;flex-direction:column;align-items:center;gap:6px;font-size:12px}
.sp-about img{width:64px;height:64px;border-radius:14px}
.sp-about-name{font-size:16px;font-weight:600}
.sp-about-version,.sp-about-tagline{color:var(--text-muted)}
.sp-about-links{width:100%;max-width:320px;margin-top:12px}
.sp-about-link{display:flex;justify-content:space-between;padding:8px 10px;border-radius:6px;cursor:pointer}
.sp-about-link:hover{background:var(--bg-overlay)}
`;

export const PF_CSS = `
.pf-tabs{display:flex;gap:4px;flex-wrap:wrap;margin-bottom:12px}
.pf-tab{font-size:12px;padding:4px 10px;border-radius:6px;border:1px solid var(--border);background:var(--bg-overlay);color:var(--text-primary);cursor:pointer}
.pf-tab.active{border-color:var(--accent);color:var(--accent)}
.pf-fields{display:flex;flex-direction:column;gap:8px}
.pf-field{display:flex;flex-direction:column;gap:3px;font-size:11px;color:var(--text-muted)}
.pf-field input{font-size:12px;padding:5px 8px;border-radius:6px;border:1px solid var(--border);background:var(--bg-base);color:var(--text-primary)}
.pf-test-row{display:flex;align-items:flex-start;gap:8px;font-size:12px}
.pf-test{font-size:12px;padding:4px 10px;border-radius:6px;border:1px solid var(--border);background:var(--bg-overlay);color:var(--text-primary);cursor:pointer;flex:none}
.pf-test:disabled{opacity:.5;cursor:default}
.pf-test-ok{color:#34a853}
.pf-test-error{color:#f87171;display:-webkit-box;-webkit-line-clamp:2;-webkit-box-orient:vertical;overflow:hidden}
`;
