import { useEffect, useState } from "react";
import appIcon from "../assets/app-icon.png";
import { invoke } from "../platform/bridge";

const SITE = "https://ferrowood.app";
const LINKS: [string, string][] = [
  ["官网", SITE],
  ["下载其他平台", SITE + "/#download"],
  ["隐私政策", SITE + "/privacy.html"],
];

function open(url: string) {
  import("../platform/opener")
    .then(({ openUrl }) => openUrl(url))
    .catch((e) => console.error("open link failed", e));
}

export function AboutSection() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    invoke<string>("plugin:app|version").then(setVersion, () => setVersion(null));
  }, []);
  return (
    <div className="sp-about">
      <img src={appIcon} alt="" />
      <div className="sp-about-name">Ferrowood</div>
      {version && <div className="sp-about-version">{"v" + version}</div>}
      <div className="sp-about-tagline">本地优先的中文 AI Wiki</div>
      <div className="sp-about-links">
        {LINKS.map(([label, url]) => (
          <div key={label} className="sp-about-link" onMouseDown={() => open(url)}>
            <span>{label}</span>
            <span>›</span>
          </div>
        ))}
      </div>
    </div>
  );
}
