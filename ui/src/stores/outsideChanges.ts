import { commandApi } from "../commands/commandApi";
import { confirmOkCancel } from "../platform/nativeDialogs";
import { writeAsSelf } from "../sync/selfWrites";
import { lastPart } from "../workspace/paths";

// Pages that another program changed while they had unsaved edits here. Writing such a
// page asks first, so that neither side's text is replaced without the user knowing.
const changed = new Set<string>();

export function noteOutsideChange(path: string): void {
  changed.add(path);
}

export function clearOutsideChangesForTests(): void {
  changed.clear();
}

// Writes the interface's text. Answers false when the user kept the version on disk
// instead; then nothing was written. A failed write throws and keeps the mark.
export async function writeOwnEdits(path: string, text: string): Promise<boolean> {
  if (changed.has(path)) {
    const overwrite = await confirmOkCancel(
      `「${lastPart(path)}」已被其他程序修改。用这里未保存的编辑覆盖它吗？（取消则载入磁盘上的版本）`,
    );
    changed.delete(path);
    if (!overwrite) return false;
  }
  await writeAsSelf(path, () => commandApi.writePage(path, text));
  return true;
}
