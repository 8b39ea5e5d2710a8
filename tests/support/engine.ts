// The real engine as the page benchmarks drive it: the build's
// folioxen-local-command, a book-scale project filled by the view-load
// benchmark's generator, and one `--lines` process answering requests in the
// order they were written (the host, too, answers one command at a time).

import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const root = join(import.meta.dirname, '../..');

/** The build folder the benchmarks read: $FOLIOXEN_BUILD, else build/release. */
export const benchBuildFolder = (): string => process.env.FOLIOXEN_BUILD ?? join(root, 'build/release');

/** The engine's command-line tool of that build. */
export const localCommandProgram = (): string => join(benchBuildFolder(), 'engine/local-core/folioxen-local-command');

/** Says what to build and gives true when the engine's tool is missing, so a bench can print that and stop. */
export function missingEngine(bench: string): boolean {
  if (existsSync(localCommandProgram())) return false;
  console.log(`${bench}: build ${localCommandProgram()} first`);
  return true;
}

/**
 * A book in `folder`/book, made by the engine and filled by the generator:
 * 30 chapters, 300 sections, 1 500 artifacts of ten versions, 20 000 events,
 * 300 sources. Section 1.1 names the first artifact, so the editor opens it.
 */
export function makeBookProject(folder: string): string {
  const project = join(folder, 'book');
  const request = { command: 'create_test_project', payload: { rootPath: project, name: '书级基准项目' } };
  execFileSync(localCommandProgram(), [JSON.stringify(request)]);
  execFileSync('python3', [join(root, 'apps/desktop/host/bench/make_book_project.py'), project], { stdio: 'ignore' });
  return project;
}

/** One line of `--lines`: the response envelope, or the engine's error. */
export type EngineReply = { command: string; data: unknown } | { error: string; errorKind: string };

export interface EngineProcess {
  /** Sends one request line and resolves with its reply line, unparsed. */
  send(line: string): Promise<string>;
  /** Sends `request` and resolves with its `data`; an engine error rejects with its message. */
  ask<Data = unknown>(request: object): Promise<Data>;
  /** Ends the input and waits for the process to exit. */
  close(): Promise<void>;
}

/**
 * A `folioxen-local-command --lines` process (the benchmarks' build's, unless
 * `program` names another). Requests may be sent while
 * earlier ones are outstanding: the tool answers one line per request, in
 * order, so the replies are matched to the waiting senders first in, first out.
 */
export function startEngineProcess(program = localCommandProgram()): EngineProcess {
  const child = spawn(program, ['--lines'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting: { resolve: (line: string) => void; reject: (error: Error) => void }[] = [];
  const refuseWaiting = (error: Error) => {
    for (const sender of waiting.splice(0)) sender.reject(error);
  };
  const exited = new Promise<void>((resolve) => {
    child.once('exit', (code, signal) => {
      refuseWaiting(new Error(`the engine exited (${signal ?? code}) before answering`));
      resolve();
    });
    // A tool that cannot be started raises this and never exits.
    child.once('error', (error) => {
      refuseWaiting(error);
      resolve();
    });
  });
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.resolve(line));
  const send = (line: string) =>
    new Promise<string>((resolve, reject) => {
      waiting.push({ resolve, reject });
      child.stdin.write(`${line}\n`);
    });
  return {
    send,
    async ask<Data>(request: object) {
      const reply = JSON.parse(await send(JSON.stringify(request))) as EngineReply;
      if ('error' in reply) throw new Error(reply.error);
      return reply.data as Data;
    },
    async close() {
      child.stdin.end();
      await exited;
    },
  };
}
