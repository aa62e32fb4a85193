// The scripts the shell sends into pages, made by the shell's own code (the shell_scripts_dump
// tool of a build, whose path is in VELTA_SHELL_SCRIPTS_DUMP). Each is for a document of
// `origin`, by default the workspace's, which is also the simulated page's default.
import { execFileSync } from 'node:child_process';

const dumpTool = process.env.VELTA_SHELL_SCRIPTS_DUMP;
export const workspaceOrigin = 'https://velta.app';

export function scripts(requests) {
  if (!dumpTool) {
    throw new Error('set VELTA_SHELL_SCRIPTS_DUMP to the shell_scripts_dump tool of a build');
  }
  return JSON.parse(execFileSync(dumpTool, [JSON.stringify(requests)], { encoding: 'utf8' }));
}

export function listenScript(event, target, handler, id, origin = workspaceOrigin) {
  return scripts([{ listen: { origin, event, target, handler, id } }])[0];
}

export function emitScript(event, payload, ids, origin = workspaceOrigin) {
  return scripts([{ emit: { origin, event, payload: JSON.stringify(payload), ids } }])[0];
}

// The script of a call's answer: `value` to the callback, or to the error callback when `ok` is
// false (as the failure text `value`).
export function answerScript(callback, error, value, { ok = true, origin = workspaceOrigin } = {}) {
  const json = ok ? JSON.stringify(value) : value;
  return scripts([{ answer: { origin, callback, error, ok, json } }])[0];
}

// The scripts of a channel that sends `messages` (values, as JSON) and ends.
export function channelScripts(id, messages, origin = workspaceOrigin) {
  return scripts([{ channel: { origin, id, messages: messages.map((m) => JSON.stringify(m)) } }])[0];
}
