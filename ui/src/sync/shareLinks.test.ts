import { describe, expect, test } from "vitest";
import { expiresAtFor, newShareToken, shareTitle, shareUrl } from "./shareLinks";

describe("share links", () => {
  test("a token is 48 lowercase hexadecimal characters, new each time", () => {
    const a = newShareToken();
    expect(a).toMatch(/^[0-9a-f]{48}$/);
    expect(newShareToken()).not.toBe(a);
    expect(shareUrl(a)).toMatch(new RegExp(`^https://[^/]+/s/${a}$`));
  });

  test.each([
    ["forever", null],
    ["1d", "2024-03-02T10:00:00.000Z"],
    ["7d", "2024-03-08T10:00:00.000Z"],
    ["30d", "2024-03-31T10:00:00.000Z"],
  ] as const)("expiry %s", (choice, at) => {
    expect(expiresAtFor(choice, new Date("2024-03-01T10:00:00.000Z"))).toBe(at);
  });

  test.each([
    ["notes/section/index.md", "section"],
    ["notes/a.md", "a"],
    ["index.md", "index"],
    ["notes/readme", "readme"],
  ])("the title of %s is %s", (path, title) => {
    expect(shareTitle(path)).toBe(title);
  });
});
