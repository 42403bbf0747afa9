// The assembled page in headless Chromium (Debian's), driven through puppeteer-core.
//
// The page is served on 127.0.0.1, and the same server is the browser's proxy for every other
// address: a request that would leave the page's origin reaches it, is refused and is counted
// (`foreign`), from the page, its workers or the browser itself alike.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { serve } from "../../web/serve.mjs";
import { SOURCE_DIR } from "./wasm_pc.mjs";

const CHROMIUM = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find(existsSync);
const PUPPETEER = path.join(SOURCE_DIR, "web/node_modules/puppeteer-core");

// The reason the page cannot be tested here, or null.
export function missingForBrowser(siteDir) {
  if (!CHROMIUM) return "chromium missing (tools/install-deps.sh installs it)";
  if (!existsSync(PUPPETEER)) return "puppeteer-core missing: run tools/install-deps.sh (npm ci in web/)";
  if (!existsSync(path.join(siteDir, "index.html"))) {
    return `${siteDir} not assembled: build the target zav_web (needs npm ci in web/)`;
  }
  return null;
}

export class Browser {
  static async open(siteDir) {
    const foreign = [];
    const served = [];
    const server = await serve(siteDir, {
      onForeign: (request) => foreign.push(request),
      onRequest: (url) => served.push(url),
    });
    const port = server.address().port;
    const profile = mkdtempSync(path.join(tmpdir(), "zav-chromium-"));
    const puppeteer = createRequire(import.meta.url)(PUPPETEER);
    const browser = await puppeteer.launch({
      executablePath: CHROMIUM,
      headless: true,
      userDataDir: profile,
      args: [
        "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        `--proxy-server=http://127.0.0.1:${port}`,
        // Quiet the browser's own calls home, so that what reaches the proxy is the page's.
        "--disable-features=NetworkTimeServiceQuerying,OptimizationHints,MediaRouter,Translate",
        "--disable-domain-reliability", "--disable-client-side-phishing-detection", "--no-pings",
      ],
    }).catch((error) => {
      server.close();
      rmSync(profile, { recursive: true, force: true });
      throw error;
    });
    return new Browser(browser, server, profile, `http://127.0.0.1:${port}/`, foreign, served);
  }

  constructor(browser, server, profile, origin, foreign, served) {
    Object.assign(this, { browser, server, profile, origin, foreign, served });
  }

  async close() {
    await this.browser.close().catch(() => {});
    this.server.close();
    rmSync(this.profile, { recursive: true, force: true });
  }
}
