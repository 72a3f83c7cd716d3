// Numeric character references ("&#x4e2d;", "&#20013;") in page text.
//
// They are read as the characters they name everywhere but in code, and the
// writer turns an "&" that would start such a reference into "&#38;", so a
// text that holds "&#65;" itself comes back as written. References to control
// characters, surrogates, NUL or numbers beyond Unicode are left as text: they
// would break lines or make text the back end cannot store.

const REFERENCE = /&#(?:[xX]([0-9a-fA-F]+)|([0-9]+));/g;
const AMPERSAND_BEFORE_REFERENCE = /&(?=#(?:[xX]([0-9a-fA-F]+)|([0-9]+));)/g;

function codePointOf(hex: string | undefined, dec: string | undefined): number | null {
  const digits = hex ?? dec ?? "";
  if (digits.length > 12) return null;
  const cp = hex !== undefined ? parseInt(hex, 16) : parseInt(dec!, 10);
  if (!Number.isFinite(cp)) return null;
  if (cp === 9) return cp;
  if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return null;
  if (cp >= 0xd800 && cp <= 0xdfff) return null;
  if (cp > 0x10ffff) return null;
  return cp;
}

export function decodeEntities(s: string): string {
  if (!s.includes("&#")) return s;
  return s.replace(REFERENCE, (m, hex?: string, dec?: string) => {
    const cp = codePointOf(hex, dec);
    return cp === null ? m : String.fromCodePoint(cp);
  });
}

export function encodeEntities(s: string): string {
  if (!s.includes("&#")) return s;
  return s.replace(AMPERSAND_BEFORE_REFERENCE, (m, hex?: string, dec?: string) =>
    codePointOf(hex, dec) === null ? m : "&#38;",
  );
}
