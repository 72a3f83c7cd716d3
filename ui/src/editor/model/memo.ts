// Blocks and runs are immutable and shared between versions of a document, so what is worked
// out from one of them holds as long as it lives: remember it by the object itself.
export function memoByIdentity<K extends object, V>(compute: (key: K) => V): (key: K) => V {
  const known = new WeakMap<K, V>();
  return (key) => {
    if (known.has(key)) return known.get(key)!;
    const value = compute(key);
    known.set(key, value);
    return value;
  };
}
