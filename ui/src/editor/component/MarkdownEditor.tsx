// The block editor of one page.

export interface MarkdownEditorProps {
  content: string;
  filePath: string;
  onChange: (text: string) => void;
  onNavigate: (target: string) => void;
  shouldFocus?: boolean;
  onFocused?: () => void;
  reloadKey?: number;
  onRequestFind?: (text: string) => void;
}

export function MarkdownEditor(props: MarkdownEditorProps) {
  return <div className="md-editor-container">{props.content}</div>;
}
