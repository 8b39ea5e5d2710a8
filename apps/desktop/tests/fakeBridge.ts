// A host bridge for tests: records every call it receives, in order, with how
// many other calls were still unanswered when it arrived, and answers engine
// commands from a table of handlers (a handler that throws makes the host
// reject with that text, as the real host does).

import { FOLIOXEN_HOST_COMMAND } from '@folioxen/contracts';
import { createHostLocalCommandInvoker, type LocalCommandInvoker } from '../src/commandClient.ts';

export interface RecordedCall {
  /** The engine command, or the native command's own name. */
  command: string;
  native: boolean;
  projectPath?: string;
  searchRoot?: string;
  payload?: unknown;
  args?: Record<string, unknown>;
  /** Calls sent earlier and not yet answered. */
  outstanding: number;
}

export type Handler = (payload: unknown, call: RecordedCall) => unknown;

/** A client that knows which of its calls are still unanswered. */
export interface TrackedClient {
  client: LocalCommandInvoker;
  /**
   * Resolves once the client has no call outstanding and a whole turn of the
   * event loop has passed without a new call: an action sends its next call
   * from the continuation of the answer before it, and that continuation has
   * run by the end of the turn, so the action has then finished.
   */
  settle(): Promise<void>;
}

export interface FakeBridge extends TrackedClient {
  calls: RecordedCall[];
  /** Engine commands in the order they were sent. */
  commands(): string[];
}

const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Wraps `inner` so that a test can wait until every call it was given is answered. */
export function trackCalls(inner: LocalCommandInvoker): TrackedClient {
  let sent = 0;
  let outstanding = 0;
  function track<T>(call: Promise<T>): Promise<T> {
    sent += 1;
    outstanding += 1;
    return call.finally(() => {
      outstanding -= 1;
    });
  }
  return {
    client: {
      mode: inner.mode,
      invoke: (command, options) => track(inner.invoke(command, options)),
      invokeNative: (command, args) => track(inner.invokeNative(command, args)),
    },
    async settle() {
      for (;;) {
        const sentBefore = sent;
        await nextTurn();
        if (outstanding === 0 && sent === sentBefore) return;
      }
    },
  };
}

/**
 * `engine` answers engine commands by name; `native` the native ones. An
 * unlisted engine command rejects with "unknown command: {}"; an unlisted
 * native command answers null.
 */
export function createFakeBridge(
  engine: Partial<Record<string, Handler>>,
  native: Partial<Record<string, Handler>> = {},
): FakeBridge {
  const calls: RecordedCall[] = [];
  let outstanding = 0;
  const tracked = trackCalls(createHostLocalCommandInvoker(async (name, args = {}) => {
    const request = name === FOLIOXEN_HOST_COMMAND ? (args['request'] as Record<string, unknown>) : undefined;
    const call: RecordedCall =
      request === undefined
        ? { command: name, native: true, args, outstanding }
        : {
            command: String(request['command']),
            native: false,
            ...(request['projectPath'] === undefined ? {} : { projectPath: String(request['projectPath']) }),
            ...(request['searchRoot'] === undefined ? {} : { searchRoot: String(request['searchRoot']) }),
            ...(request['payload'] === undefined ? {} : { payload: request['payload'] }),
            outstanding,
          };
    calls.push(call);
    outstanding += 1;
    try {
      // Answer on a later turn, so that calls sent together are all outstanding.
      await nextTurn();
      if (call.native) return (native[name] ?? (() => null))(args, call);
      const handler = engine[call.command];
      if (handler === undefined) throw `unknown command: ${call.command}`;
      return { command: call.command, data: handler(call.payload, call) };
    } catch (error) {
      throw error instanceof Error ? error.message : error;
    } finally {
      outstanding -= 1;
    }
  }));
  return { ...tracked, calls, commands: () => calls.filter((call) => !call.native).map((call) => call.command) };
}
