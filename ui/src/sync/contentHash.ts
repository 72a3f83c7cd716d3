// The content hash the sync code compares: lowercase hexadecimal SHA-256.

export function hex(bytes: ArrayBuffer | Uint8Array): string {
  return Array.from(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

// A page's hash, over the UTF-8 bytes of its text.
export async function sha256Hex(text: string): Promise<string> {
  return hex(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
}

// An attachment's hash, over its raw bytes: decoding them as text first would map every
// invalid sequence to U+FFFD and make two different files look equal.
export async function sha256HexBytes(bytes: Uint8Array): Promise<string> {
  return hex(await crypto.subtle.digest("SHA-256", bytes as Uint8Array<ArrayBuffer>));
}
