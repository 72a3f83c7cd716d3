import { reportEditorEdit } from "./tabsStore";

// Stands in for the block editor in unit tests: it reports each edit as the editor does, with
// a reader of its text, and counts how often that text was read.
export function testEditor() {
  let text = "";
  let reads = 0;
  const read = () => {
    reads++;
    return text;
  };
  return {
    type(next: string) {
      text = next;
      reportEditorEdit(read);
    },
    get reads() {
      return reads;
    },
  };
}
