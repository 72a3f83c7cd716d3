export * from "./types";
export * from "./inline";
export * from "./position";
export * from "./blocks";
export * from "./list";
export * from "./table";
export * from "./equivalence";
