// Identity of blocks, list items and quote children across versions of a
// document. The model's updates copy a changed object with a spread, which
// copies this enumerable symbol too, so an edited block keeps its key while a
// newly built one gets a new key: its view keeps its DOM and inner state while
// it is edited, and is built afresh when the block is replaced.

const KEY = Symbol("blockKey");
let counter = 0;

type Keyed = { [KEY]?: number };

export function blockKey(object: object): number {
  const o = object as Keyed;
  let k = o[KEY];
  if (k === undefined) {
    k = ++counter;
    Object.defineProperty(o, KEY, { value: k, enumerable: true, writable: true, configurable: true });
  }
  return k;
}

/**
 * React keys for a list of objects. A block split in two carries its key into
 * both halves; the second and later holders of a key get one of their own.
 */
export function listKeys(objects: readonly object[]): string[] {
  const seen = new Set<number>();
  return objects.map((o) => {
    let k = blockKey(o);
    if (seen.has(k)) {
      k = ++counter;
      (o as Keyed)[KEY] = k;
    }
    seen.add(k);
    return String(k);
  });
}
