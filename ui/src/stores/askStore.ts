import { create } from "zustand";

export interface AskMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
}

export interface Conversation {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  targetDocumentPath: string | null;
  messages: AskMessage[];
}

export const CONVERSATIONS_KEY = "ferrowood.ask-conversations.v1";
const NEW_TITLE = "新会话";
const TITLE_MAX = 40;

export function readConversations(): Conversation[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(CONVERSATIONS_KEY) ?? "null");
    return Array.isArray(parsed) ? (parsed as Conversation[]) : [];
  } catch {
    return [];
  }
}

function writeConversations(list: Conversation[]): void {
  try {
    window.localStorage.setItem(CONVERSATIONS_KEY, JSON.stringify(list));
  } catch {
    // A full quota keeps the change in memory until the page reloads.
  }
}

export function conversationTitle(messages: AskMessage[]): string {
  const first = messages.find((m) => m.role === "user");
  if (!first) return NEW_TITLE;
  const text = first.content.trim().replace(/\s+/g, " ");
  if (!text) return NEW_TITLE;
  return text.length > TITLE_MAX ? text.slice(0, TITLE_MAX) + "…" : text;
}

const messageId = () => `${Date.now()}-${Math.random()}`;
const conversationId = () => `conv-${Date.now()}-${Math.random().toString(36).slice(2, 6)}`;

interface AskState {
  conversations: Conversation[];
  currentId: string | null;
  messages: AskMessage[];
  query: string;
  streamingId: string | null;
  streamingPhase: string | null;
  targetDocumentPath: string | null;
  requestNavigateToAsk: number;
  setQuery(q: string): void;
  addMessage(role: AskMessage["role"], content: string): string;
  appendDelta(id: string, text: string): void;
  finishStreaming(id: string, error?: string): void;
  setTargetDocumentPath(path: string | null): void;
  askAboutDocument(path: string): void;
  startNewConversation(): void;
  loadConversation(id: string): void;
  deleteConversation(id: string): void;
}

const cleared = { messages: [], currentId: null, streamingId: null, streamingPhase: null, targetDocumentPath: null };

export const useAskStore = create<AskState>()((set, get) => {
  // Copies the shown messages into the open conversation and stores the whole list.
  const recordShown = (messages: AskMessage[]) => {
    const { currentId, conversations } = get();
    if (!currentId) return set({ messages });
    const now = Date.now();
    const list = conversations.map((c) => (c.id === currentId ? { ...c, messages, updatedAt: now } : c));
    writeConversations(list);
    set({ messages, conversations: list });
  };

  const changeShown = (id: string, change: (m: AskMessage) => AskMessage) => {
    const { messages } = get();
    if (!messages.some((m) => m.id === id)) return;
    recordShown(messages.map((m) => (m.id === id ? change(m) : m)));
  };

  return {
    conversations: readConversations(),
    currentId: null,
    messages: [],
    query: "",
    streamingId: null,
    streamingPhase: null,
    targetDocumentPath: null,
    requestNavigateToAsk: 0,

    setQuery: (query) => set({ query }),

    addMessage(role, content) {
      const id = messageId();
      const { messages: shown, currentId, conversations, targetDocumentPath } = get();
      const messages = [...shown, { id, role, content }];
      const now = Date.now();
      let list: Conversation[];
      let openId = currentId;
      if (!openId) {
        openId = conversationId();
        const title = conversationTitle(messages);
        list = [{ id: openId, title, createdAt: now, updatedAt: now, targetDocumentPath, messages }, ...conversations];
      } else {
        list = conversations.map((c) =>
          c.id === openId ? { ...c, messages, updatedAt: now, title: conversationTitle(messages) } : c,
        );
      }
      writeConversations(list);
      set({ messages, conversations: list, currentId: openId });
      return id;
    },

    appendDelta(id, text) {
      changeShown(id, (m) => ({ ...m, content: m.content + text }));
    },

    finishStreaming(id, error) {
      if (error !== undefined) changeShown(id, (m) => ({ ...m, content: `${m.content}\n\n✗ ${error}` }));
      else changeShown(id, (m) => m);
      if (get().streamingId === id) set({ streamingId: null, streamingPhase: null });
    },

    setTargetDocumentPath: (targetDocumentPath) => set({ targetDocumentPath }),

    askAboutDocument(path) {
      set((s) => ({ targetDocumentPath: path, requestNavigateToAsk: s.requestNavigateToAsk + 1 }));
    },

    startNewConversation: () => set({ ...cleared }),

    loadConversation(id) {
      const c = get().conversations.find((x) => x.id === id);
      if (!c) return;
      set({
        messages: c.messages,
        currentId: c.id,
        streamingId: null,
        streamingPhase: null,
        targetDocumentPath: c.targetDocumentPath,
      });
    },

    deleteConversation(id) {
      const list = get().conversations.filter((c) => c.id !== id);
      writeConversations(list);
      set(get().currentId === id ? { conversations: list, ...cleared } : { conversations: list });
    },
  };
});
