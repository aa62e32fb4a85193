// The one certificate of the test workspace: self-signed, no CA behind it, naming every host the
// local TLS server answers for. The gtk test build embeds it (VELTA_TRUSTED_CERT) and accepts it
// for any host that presents it; Node clients pass it as their only `ca`.
//
// It is made once and kept under tests/e2e/.certs/ (git-ignored). The build embeds the PEM's
// content at configure time, so the file must stay put between runs: it is only made again when
// the host list changes or it is about to expire, and the build step reconfigures every run.
import { execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, domainToASCII } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const stateDir = path.resolve(here, '..', '.certs');

// The workspace host and its www. form.
export const workspaceHost = 'velta.test';
export const wwwHost = 'www.velta.test';

// Look-alikes that must never be treated as the workspace. `idnLookalike` is "vеlta.test" with a
// Cyrillic "е" (U+0435) in place of the Latin "e".
export const idnLookalikeUnicode = 'v\u0435lta.test';
export const idnLookalike = domainToASCII(idnLookalikeUnicode); // xn--vlta-v4d.test
export const hostileHosts = Object.freeze([
  'evil.test',
  'velta.test.evil.test',
  'other.velta.test',
  idnLookalike,
]);

// Every host the proxy routes to the local TLS server and the certificate names.
export const testHosts = Object.freeze([workspaceHost, wwwHost, ...hostileHosts]);

const validDays = 3650;
const renewBeforeMs = 30 * 24 * 3600 * 1000;

export const certPath = path.join(stateDir, 'workspace-cert.pem');
export const keyPath = path.join(stateDir, 'workspace-key.pem');
const hostsPath = path.join(stateDir, 'workspace-hosts.txt');

function stillGood() {
  if (!existsSync(certPath) || !existsSync(keyPath) || !existsSync(hostsPath)) return false;
  if (readFileSync(hostsPath, 'utf8') !== testHosts.join('\n')) return false;
  try {
    const cert = new X509Certificate(readFileSync(certPath));
    return Date.parse(cert.validTo) - Date.now() > renewBeforeMs;
  } catch {
    return false;
  }
}

function generate() {
  mkdirSync(stateDir, { recursive: true });
  // Written beside the final files and renamed, so a reader never sees half a certificate.
  const tmpCert = `${certPath}.${process.pid}.tmp`;
  const tmpKey = `${keyPath}.${process.pid}.tmp`;
  const san = testHosts.map((h) => `DNS:${h}`).join(',');
  try {
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', tmpKey, '-out', tmpCert, '-days', String(validDays),
      '-subj', `/CN=${workspaceHost}`,
      '-addext', `subjectAltName=${san}`,
      '-addext', 'basicConstraints=critical,CA:FALSE',
      '-addext', 'keyUsage=critical,digitalSignature',
      '-addext', 'extendedKeyUsage=serverAuth',
    ], { stdio: ['ignore', 'ignore', 'pipe'] });
    renameSync(tmpKey, keyPath);
    renameSync(tmpCert, certPath);
    writeFileSync(hostsPath, testHosts.join('\n'));
  } finally {
    rmSync(tmpCert, { force: true });
    rmSync(tmpKey, { force: true });
  }
}

// Returns { certPath, keyPath, cert, key, fingerprint } for the workspace certificate, making it
// first when there is none yet (or the host list changed, or it is about to expire).
export function ensureCertificate() {
  if (!stillGood()) generate();
  const cert = readFileSync(certPath, 'utf8');
  const key = readFileSync(keyPath, 'utf8');
  const fingerprint = createHash('sha256').update(cert).digest('hex');
  return { certPath, keyPath, cert, key, fingerprint };
}
