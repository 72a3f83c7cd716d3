// The block editor's public surface: the document model, the page dialect
// with its load and save passes, the edit operations, the state and its
// reducer, the input handlers and the page mapping.

export * from "./model";
export * from "./dialect";
export * from "./transform";
export * from "./state";
export * from "./input";
export {
  type DomPoint,
  domPointToPosition,
  positionToDomPoint,
  readDomSelection,
  writeDomSelection,
  textOffsetWithin,
  pathAttribute,
} from "./view/mapping";
