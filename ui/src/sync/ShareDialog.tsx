// Creates a share link for one page. The link itself needs the cloud account; until the
// cloud sync runs, the dialog says so.
export function ShareDialog({ title, onClose }: { relPath: string; title: string; onClose: () => void }) {
  return (
    <div className="share-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="share-box" role="dialog">
        <div className="share-title">分享「{title}」</div>
        <div className="share-text">登录云端账号后才能创建分享链接。</div>
        <button className="share-close" onMouseDown={onClose}>
          关闭
        </button>
      </div>
    </div>
  );
}
