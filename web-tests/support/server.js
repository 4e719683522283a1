// Serves the page's own files from app/web the way the application's window does: the
// same four paths and the same content security policy, with the script's hash added to
// its script sources.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'app', 'web');

const pageFiles = new Map([
  ['/index.html', 'text/html; charset=utf-8'],
  ['/assets/index-DtIE0PM8.js', 'text/javascript; charset=utf-8'],
  ['/assets/index-DoMtMoAr.css', 'text/css; charset=utf-8'],
  ['/icon.png', 'image/png'],
]);

// The policy text as the compiled configuration holds it.
function compiledPolicy() {
  const config = readFileSync(join(web, 'src', 'config.cpp'), 'utf8');
  const found = config.match(/\.content_security_policy\s*=\s*((?:"[^"]*"\s*)+)/);
  if (!found) throw new Error('no content security policy in config.cpp');
  return [...found[1].matchAll(/"([^"]*)"/g)].map((literal) => literal[1]).join('');
}

// The policy the page is served with: no script-src of its own, so the added directive
// starts from default-src's sources.
export function servedPolicy() {
  const script = readFileSync(join(web, 'assets', 'index-DtIE0PM8.js'));
  const hash = `'sha256-${createHash('sha256').update(script).digest('base64')}'`;
  const policy = compiledPolicy();
  if (/(^|;)\s*script-src/i.test(policy)) throw new Error('unexpected script-src in the policy');
  const defaults = policy.match(/(?:^|;)\s*default-src\s+([^;]*)/i)?.[1].trim() || "'self'";
  return `${policy}; script-src ${defaults} ${hash}`;
}

export async function startServer() {
  const policy = servedPolicy();
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://page').pathname;
    const key = path === '/' ? '/index.html' : path;
    const type = pageFiles.get(key);
    if (!type) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    response.writeHead(200, {
      'Content-Type': type,
      'Content-Security-Policy': policy,
      'Cache-Control': 'no-store',
    });
    response.end(readFileSync(join(web, key)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/index.html`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
