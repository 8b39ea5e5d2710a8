// The host bridge as the program injects it (`invoke` and `core.invoke`,
// answers as JSON values, refusals as plain texts), over a real engine
// process: installed before the page's script runs, it sends each engine
// command as a request line through a page binding and parses the reply line
// as the host's bridge parses its answer text. The native commands answer
// from a table.

import type { BrowserContext } from 'playwright-core';
import type { EngineProcess } from './engine.ts';

export interface EngineBridgeSettings {
  /** The name under which the page reaches the engine process. */
  binding: string;
  /** The recent-project list the host answers. */
  recent: string[];
  /**
   * Answers of the other native commands by name: the value, or `{ reject }`
   * with the text the call fails with. A command not listed is refused.
   */
  native: Record<string, unknown>;
}

/** Runs in the page. Every call is kept, in order, in `globalThis.hostCalls`. */
export function installEngineBridge({ binding, recent, native }: EngineBridgeSettings): void {
  const engine = (globalThis as unknown as Record<string, (line: string) => Promise<string>>)[binding]!;
  const calls: unknown[] = [];
  (globalThis as { hostCalls?: unknown[] }).hostCalls = calls;
  const invoke = async (name: string, args: { request?: unknown } = {}): Promise<unknown> => {
    calls.push({ name, ...args });
    if (name === 'folioxen_list_recent_projects') return recent;
    if (name !== 'folioxen_local_command') {
      if (!(name in native)) throw `the engine bridge does not answer ${name}`;
      const answer = native[name];
      if (typeof answer === 'object' && answer !== null && 'reject' in answer) throw (answer as { reject: string }).reject;
      return answer;
    }
    const reply = JSON.parse(await engine(JSON.stringify(args.request))) as { error?: string };
    if (reply.error !== undefined) throw reply.error;
    return reply;
  };
  Object.defineProperty(globalThis, 'hostBridge', { value: Object.freeze({ invoke, core: Object.freeze({ invoke }) }) });
}

/** Makes every page of `context` open over `engine` with the bridge `settings` describe. */
export async function bridgeToEngine(context: BrowserContext, engine: EngineProcess, settings: EngineBridgeSettings): Promise<void> {
  await context.exposeFunction(settings.binding, (line: string) => engine.send(line));
  await context.addInitScript(installEngineBridge, settings);
}
