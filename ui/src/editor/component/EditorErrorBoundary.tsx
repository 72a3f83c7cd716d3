// Keeps a failure inside the editor's views from taking the window down.

import { Component, type ErrorInfo, type ReactNode } from "react";

interface Props {
  onReset: () => void;
  children: ReactNode;
}

export class EditorErrorBoundary extends Component<Props, { error: unknown }> {
  override state: { error: unknown } = { error: null };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[editor] caught render error:", error);
    console.error("[editor] component stack:", info.componentStack);
  }

  override render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    const message = error instanceof Error ? error.message : String(error);
    const stack = error instanceof Error && error.stack ? "\n\n" + error.stack : "";
    return (
      <div className="md-editor-error">
        <div className="md-editor-error-title">编辑器渲染出错</div>
        <pre className="md-editor-error-detail">{message + stack}</pre>
        <button
          type="button"
          className="md-editor-error-reload"
          onClick={() => {
            this.setState({ error: null });
            this.props.onReset();
          }}
        >
          重新加载编辑器
        </button>
      </div>
    );
  }
}
