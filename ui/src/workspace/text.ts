// Small text forms shown in the workspace.

/** Whether a UTF-16 code unit is white space as the web platform's \s means it. */
export function isSpaceUnit(c: number): boolean {
  if (c < 128) return c === 32 || (c >= 9 && c <= 13);
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

// Markup characters, which neither count nor part words ("a-b" is one word).
const MARKUP = new Set(Array.from("#*`_[]()>-", (ch) => ch.charCodeAt(0)));

// Chinese characters count one each; other text counts by runs between white space.
// Read a character at a time: a long page's count makes no copies of its text or its words.
export function wordCount(text: string): number {
  let count = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (MARKUP.has(c)) continue;
    if (c >= 0x4e00 && c <= 0x9fa5) {
      count++;
      inWord = false;
    } else if (isSpaceUnit(c)) {
      inWord = false;
    } else if (!inWord) {
      count++;
      inWord = true;
    }
  }
  return count;
}

export function relativeTime(seconds: number | null | undefined, now = Math.floor(Date.now() / 1000)): string {
  if (!seconds) return "";
  const n = Math.max(0, now - seconds);
  const day = 86400;
  if (n < 60) return "刚刚";
  if (n < 3600) return `${Math.floor(n / 60)} 分钟前`;
  if (n < day) return `${Math.floor(n / 3600)} 小时前`;
  if (n < 30 * day) return `${Math.floor(n / day)} 天前`;
  if (n < 365 * day) return `${Math.floor(n / (30 * day))} 个月前`;
  return `${Math.floor(n / (365 * day))} 年前`;
}

export function daysRecorded(firstCreatedAt: number, now = Math.floor(Date.now() / 1000)): number {
  return Math.floor(Math.max(0, now - firstCreatedAt) / 86400) + 1;
}

export function formatCount(n: number): string {
  return Math.max(0, Math.round(n)).toLocaleString("en-US");
}
