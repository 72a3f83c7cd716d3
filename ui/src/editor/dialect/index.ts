export { parseInline, findCloser } from "./parseInline";
export { parseBlocks, parseListBlock, parseTableBlock } from "./parseBlocks";
export { serializeBlocks, serializeBlock, serializeInline, serializeList, serializeTable } from "./serialize";
export {
  toEditorMarkdown,
  fromEditorMarkdown,
  resolveImagePath,
  isResourcePath,
  parentFolder,
  isAssetUrl,
  defaultAssetUrl,
} from "./passes";
export type { AssetUrlOf, ImagePathCandidates } from "./passes";
