// Finds and replaces text in the open page.

export interface FindReplaceBarProps {
  onClose: () => void;
  initialQuery?: string;
  focusToken?: number;
  getEditorRoot: () => HTMLElement | null;
}

export function FindReplaceBar(_props: FindReplaceBarProps) {
  return <div className="find-replace-bar" />;
}
