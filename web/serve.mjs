// Serves the assembled page folder on 127.0.0.1.
//
//     node web/serve.mjs SITE_DIR [--port N]      (default port 8086; 0 picks a free one)
//
// A request that names another host (what a browser sends to a proxy) is never passed on: it
// is answered 403 and reported, so a test that makes this server the browser's proxy sees every
// request that would have left the page's origin.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
};

export function serve(siteDir, { port = 0, onForeign = () => {}, onRequest = () => {} } = {}) {
  const root = path.resolve(siteDir);
  const server = createServer(async (request, response) => {
    const foreign = request.method === "CONNECT" || !request.url.startsWith("/");
    if (foreign) {
      onForeign(`${request.method} ${request.url}`);
      response.writeHead(403).end();
      return;
    }
    onRequest(request.url);
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405).end();
      return;
    }
    const name = decodeURIComponent(new URL(request.url, "http://x").pathname);
    const file = path.join(root, name.endsWith("/") ? `${name}index.html` : name);
    try {
      if (!file.startsWith(root + path.sep) || !(await stat(file)).isFile()) throw new Error();
      const body = await readFile(file);
      response.writeHead(200, {
        "Content-Type": TYPES[path.extname(file)] ||
          (path.basename(file) === "COPYING" ? "text/plain; charset=utf-8"
            : "application/octet-stream"),
        "Content-Length": body.length,
        "Cache-Control": "no-cache",
      });
      response.end(request.method === "HEAD" ? undefined : body);
    } catch {
      response.writeHead(404).end();
    }
  });
  server.on("connect", (request, socket) => {  // a proxied https request
    onForeign(`CONNECT ${request.url}`);
    socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

async function main() {
  const args = process.argv.slice(2);
  const portAt = args.indexOf("--port");
  const port = portAt >= 0 ? Number(args.splice(portAt, 2)[1]) : 8086;
  if (args.length !== 1 || !Number.isInteger(port)) {
    console.error("usage: node web/serve.mjs SITE_DIR [--port N]");
    process.exit(2);
  }
  const server = await serve(args[0], {
    port,
    onForeign: (request) => console.error(`refused, not this origin: ${request}`),
  }).catch((error) => {
    console.error(`serve: ${error.message}`);
    process.exit(2);
  });
  console.log(`ZAV in the browser: http://127.0.0.1:${server.address().port}/ (Ctrl+C ends)`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
