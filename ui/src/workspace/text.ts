// Small text forms shown in the workspace.

// Chinese characters count one each; other text counts by runs between white space.
export function wordCount(text: string): number {
  const cleaned = text.replace(/[#*`_[\]()>-]/g, "").trim();
  const han = cleaned.match(/[\u4e00-\u9fa5]/g)?.length ?? 0;
  const words = cleaned.replace(/[\u4e00-\u9fa5]/g, " ").split(/\s+/).filter(Boolean).length;
  return han + words;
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
