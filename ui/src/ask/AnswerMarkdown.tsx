import { Lexer, type Token, type Tokens } from "marked";
import { Fragment, type ReactNode } from "react";
import { navigateWikilink } from "../workspace/wikilinks";

// Model answers are outside text: they are turned into React elements from marked's
// tokens, so no HTML in them ever reaches the page as markup, and links go only to the
// system browser through the opener (for the schemes it allows) or to pages of the wiki.

const WIKILINK = /\[\[([^\]|]+)(?:\|([^\]]+))?\]\]/g;
const OPENABLE = /^(https?:|mailto:|tel:)/i;

// A link of an answer always names a page: it opens by path, in a new tab.
export async function openWikilink(target: string): Promise<void> {
  try {
    await navigateWikilink(target.endsWith(".md") ? target : target + ".md");
  } catch (e) {
    console.error("openWikilink failed:", e);
  }
}

const isPageLink = (href: string) => !/^[a-z][a-z0-9+.-]*:/i.test(href) && /\.md$/i.test(safeDecode(href));

function safeDecode(href: string): string {
  try {
    return decodeURI(href);
  } catch {
    return href;
  }
}

function openLink(href: string): void {
  if (OPENABLE.test(href)) {
    import("../platform/opener")
      .then(({ openUrl }) => openUrl(href))
      .catch((e) => console.error("open link failed", e));
  } else if (isPageLink(href)) {
    void openWikilink(safeDecode(href));
  }
}

function withWikilinks(text: string): ReactNode {
  if (!text.includes("[[")) return text;
  const out: ReactNode[] = [];
  let last = 0;
  for (const m of text.matchAll(WIKILINK)) {
    if (m.index > last) out.push(text.slice(last, m.index));
    const target = m[1];
    out.push(
      <a
        key={out.length}
        className="ask-wikilink"
        onMouseDown={(e) => {
          e.preventDefault();
          void openWikilink(target);
        }}
      >
        {m[2] ?? target}
      </a>,
    );
    last = m.index + m[0].length;
  }
  if (last < text.length) out.push(text.slice(last));
  return out;
}

// Inline tokens; `links` says whether plain text here turns [[...]] into page links.
function inline(tokens: Token[] | undefined, links: boolean): ReactNode {
  return (tokens ?? []).map((t, i) => <Fragment key={i}>{inlineToken(t, links)}</Fragment>);
}

function inlineToken(t: Token, links: boolean): ReactNode {
  switch (t.type) {
    case "text": {
      const tt = t as Tokens.Text;
      if (tt.tokens?.length) return inline(tt.tokens, links);
      return links ? withWikilinks(tt.text) : tt.text;
    }
    case "escape":
      return (t as Tokens.Escape).text;
    case "strong":
      return <strong>{inline((t as Tokens.Strong).tokens, links)}</strong>;
    case "em":
      return <em>{inline((t as Tokens.Em).tokens, links)}</em>;
    case "del":
      return <del>{inline((t as Tokens.Del).tokens, links)}</del>;
    case "codespan":
      return <code className="ask-inline-code">{(t as Tokens.Codespan).text}</code>;
    case "br":
      return <br />;
    case "link": {
      const l = t as Tokens.Link;
      return (
        <a
          className="ask-link"
          href={OPENABLE.test(l.href) || isPageLink(l.href) ? l.href : undefined}
          title={l.title ?? undefined}
          onClick={(e) => {
            e.preventDefault();
            openLink(l.href);
          }}
        >
          {inline(l.tokens, false)}
        </a>
      );
    }
    case "image":
      return (t as Tokens.Image).text;
    default:
      // Raw HTML and anything unknown are shown as the text the model wrote.
      return "raw" in t ? String(t.raw) : null;
  }
}

function blocks(tokens: Token[]): ReactNode {
  return tokens.map((t, i) => <Fragment key={i}>{block(t)}</Fragment>);
}

function listItem(item: Tokens.ListItem, i: number): ReactNode {
  const body = item.tokens.map((t, j) => (
    <Fragment key={j}>{t.type === "text" ? inlineToken(t, true) : block(t)}</Fragment>
  ));
  return (
    <li key={i}>
      {item.task && <input type="checkbox" checked={!!item.checked} disabled />}
      {body}
    </li>
  );
}

function table(t: Tokens.Table): ReactNode {
  return (
    <div className="ask-table-wrap">
      <table>
        <thead>
          <tr>
            {t.header.map((c, i) => (
              <th key={i} style={c.align ? { textAlign: c.align } : undefined}>
                {inline(c.tokens, true)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {t.rows.map((row, r) => (
            <tr key={r}>
              {row.map((c, i) => (
                <td key={i} style={c.align ? { textAlign: c.align } : undefined}>
                  {inline(c.tokens, true)}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function block(t: Token): ReactNode {
  switch (t.type) {
    case "paragraph":
      return <p>{inline((t as Tokens.Paragraph).tokens, true)}</p>;
    case "heading": {
      const h = t as Tokens.Heading;
      const body = inline(h.tokens, h.depth <= 3);
      if (h.depth <= 2) return <h3 className="ask-heading">{body}</h3>;
      if (h.depth === 3) return <h4 className="ask-heading">{body}</h4>;
      return h.depth === 4 ? <h4>{body}</h4> : h.depth === 5 ? <h5>{body}</h5> : <h6>{body}</h6>;
    }
    case "code": {
      const c = t as Tokens.Code;
      const lang = c.lang?.split(/\s/)[0];
      return (
        <pre className="ask-code-block">
          <code className={lang ? `language-${lang}` : undefined}>{c.text}</code>
        </pre>
      );
    }
    case "list": {
      const l = t as Tokens.List;
      const items = l.items.map(listItem);
      return l.ordered ? <ol start={l.start === "" ? undefined : Number(l.start)}>{items}</ol> : <ul>{items}</ul>;
    }
    case "blockquote":
      return <blockquote className="ask-blockquote">{blocks((t as Tokens.Blockquote).tokens)}</blockquote>;
    case "table":
      return table(t as Tokens.Table);
    case "hr":
      return <hr className="ask-hr" />;
    case "space":
      return null;
    case "text": {
      const tt = t as Tokens.Text;
      return <p>{tt.tokens ? inline(tt.tokens, true) : withWikilinks(tt.text)}</p>;
    }
    default:
      return "raw" in t ? <p>{String(t.raw)}</p> : null;
  }
}

export function AnswerMarkdown({ content }: { content: string }) {
  return <>{blocks(new Lexer({ gfm: true }).lex(content))}</>;
}
