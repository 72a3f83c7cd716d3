import { describe, expect, test } from "vitest";
import { initialLoginSync, type LoginSyncProgress } from "./syncStatusStore";
import { syncStatusText } from "./SyncStatusLine";

const base = { engineState: "idle" as const, syncProgress: null, loginSync: initialLoginSync() };
const login = (over: Partial<LoginSyncProgress>) => ({ ...base, loginSync: { ...initialLoginSync(), ...over } });

describe("the status text", () => {
  test.each<[string, Parameters<typeof syncStatusText>[0], object]>([
    ["planning", login({ phase: "planning" }), { kind: "progress", text: "正在分析云端与本地…" }],
    ["pulling", login({ phase: "pulling", pullDone: 2, pullTotal: 5 }), { kind: "progress", text: "同步文档到本地", done: 2, total: 5 }],
    ["uploading", login({ phase: "uploading", uploadDone: 1, uploadTotal: 3 }), { kind: "progress", text: "上传本地文档", done: 1, total: 3 }],
    ["attachments down", login({ phase: "assets-pulling", assetPullDone: 0, assetPullTotal: 4 }), { text: "同步 _resources 到本地", total: 4 }],
    ["attachments up", login({ phase: "assets-uploading", assetPushDone: 4, assetPushTotal: 4 }), { text: "上传 _resources", done: 4 }],
    ["done with an error", login({ phase: "done", error: "listCloudDocs: boom" }), { kind: "error", text: "同步失败：listCloudDocs: boom" }],
    ["done with two copies", login({ phase: "done", conflicts: ["a", "b"] }), { kind: "warn", text: "已同步 · 2 个文件存在冲突，已保存为副本", conflicts: 2 }],
    ["done", login({ phase: "done" }), { kind: "ok", text: "已同步" }],
    ["pulling with a count", { ...base, engineState: "syncing", syncProgress: { done: 3, total: 9 } }, { kind: "progress", text: "同步文档到本地", done: 3, total: 9 }],
    ["syncing", { ...base, engineState: "syncing" }, { kind: "progress", text: "同步中…" }],
    ["waiting to retry", { ...base, engineState: "offline" }, { kind: "warn", text: "离线" }],
    ["error", { ...base, engineState: "error" }, { kind: "error", text: "同步出错" }],
    ["idle", base, { kind: "ok", text: "已同步" }],
    ["signed out", { ...base, engineState: "unconfigured" }, { kind: "idle", text: "" }],
  ])("%s", (_name, state, expected) => {
    expect(syncStatusText(state)).toMatchObject(expected);
  });
});
