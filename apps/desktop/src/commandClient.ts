// The page's one channel to the program. Engine commands travel as a request
// envelope inside the generic host command; the seven native host commands go
// through `invokeNative` unchanged. Without a host bridge the demo client
// stands in: it never fails and never reaches the program.

import {
  FOLIOXEN_HOST_COMMAND,
  type LocalCommandAnswer,
  type LocalCommandName,
  type LocalCommandPayload,
  type NativeDesktopCommandName,
} from '@folioxen/contracts';
import type { JsonObject, JsonValue } from '@folioxen/application';

export type LocalCommandMode = 'native' | 'demo';

/** Where a command goes and what it carries; `Payload` is the command's own payload type. */
export interface LocalCommandCallOptions<Payload = object> {
  projectPath?: string;
  searchRoot?: string;
  payload?: Payload;
}

/**
 * The options of `command`, its payload typed by the command table. A caller
 * holding any command name at all (not one name or a few) cannot know the
 * payload's type, and may send any object.
 */
export type LocalCommandOptionsOf<Command extends LocalCommandName> = LocalCommandCallOptions<
  [LocalCommandName] extends [Command] ? object : LocalCommandPayload<Command>
>;

export interface LocalCommandRequestEnvelope {
  command: LocalCommandName;
  projectPath?: string;
  searchRoot?: string;
  payload?: object;
}

/** The demo client's stand-in for every answer. */
export interface DemoCommandAnswer {
  demo: true;
  command: LocalCommandName;
  projectPath: string | null;
  searchRoot: string | null;
}

/**
 * The `data` of `command`'s answer: the record the engine writes, or the demo
 * client's stand-in. Nothing checks it on the way: it comes from outside the
 * page, so a reader checks the fields it relies on.
 */
export type LocalCommandReply<Command extends LocalCommandName> = LocalCommandAnswer<Command> | DemoCommandAnswer;

export interface LocalCommandResponseEnvelope {
  command: string;
  data: unknown;
}

/**
 * The bridge's call. It rejects with the host's error text (a plain text, not
 * an error object) when the host command fails.
 */
export type HostInvoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

/** The shape probed on the page's global object. */
export interface HostBridgeGlobal {
  hostBridge?: {
    core?: { invoke?: HostInvoke };
    invoke?: HostInvoke;
  };
}

export interface LocalCommandInvoker {
  readonly mode: LocalCommandMode;
  invoke<Command extends LocalCommandName>(
    command: Command,
    options?: LocalCommandOptionsOf<Command>,
  ): Promise<LocalCommandReply<Command>>;
  invokeNative(command: NativeDesktopCommandName, args?: Record<string, unknown>): Promise<unknown>;
}

export const DEMO_PROJECT_PATH = 'examples/agent-ui-demo';
export const LOCAL_COMMAND_FAILED_TEXT = '本地命令执行失败。';

/** The native client when the host's bridge is present, else none. */
export function detectLocalCommandInvoker(
  globalObject: unknown = globalThis,
): LocalCommandInvoker | undefined {
  const bridge = (globalObject as HostBridgeGlobal | null | undefined)?.hostBridge;
  // Called through the object it hangs on, as a bridge's method may rely on `this`.
  const owner = typeof bridge?.core?.invoke === 'function' ? bridge.core : bridge;
  const invoke = owner?.invoke;
  if (typeof invoke !== 'function') return undefined;
  return createHostLocalCommandInvoker((command, args) => invoke.call(owner, command, args));
}

export function buildLocalCommandRequest<Payload extends object | undefined = object>(
  command: LocalCommandName,
  options: LocalCommandCallOptions<Payload> = {},
): LocalCommandRequestEnvelope {
  const request: LocalCommandRequestEnvelope = { command };
  if (typeof options.projectPath === 'string' && options.projectPath !== '') {
    request.projectPath = options.projectPath;
  }
  if (typeof options.searchRoot === 'string' && options.searchRoot !== '') {
    request.searchRoot = options.searchRoot;
  }
  if (options.payload !== undefined && options.payload !== null) request.payload = options.payload;
  return request;
}

/** The answer's `data`, once the answer is an envelope of the expected command. */
export function unwrapLocalCommandResponse(expected: LocalCommandName, response: unknown): unknown {
  if (typeof response !== 'object' || response === null || !('command' in response) || !('data' in response)) {
    throw new Error(`local command ${expected} returned an invalid response`);
  }
  const envelope = response as LocalCommandResponseEnvelope;
  if (envelope.command !== expected) {
    throw new Error(`local command mismatch: expected ${expected}, received ${String(envelope.command)}`);
  }
  return envelope.data;
}

/** The text of a rejection for the notice line. */
export function formatLocalCommandError(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return LOCAL_COMMAND_FAILED_TEXT;
}

export function createHostLocalCommandInvoker(hostInvoke: HostInvoke): LocalCommandInvoker {
  return {
    mode: 'native',
    async invoke<Command extends LocalCommandName>(command: Command, options: LocalCommandOptionsOf<Command> = {}) {
      const request = buildLocalCommandRequest(command, options);
      const response = await hostInvoke(FOLIOXEN_HOST_COMMAND, { request });
      // The engine's word for its answer's shape; readers check what they use.
      return unwrapLocalCommandResponse(command, response) as LocalCommandAnswer<Command>;
    },
    invokeNative(command, args = {}) {
      return hostInvoke(command, args);
    },
  };
}

/**
 * The client of a page without a host. `now` gives the time stamped on the two
 * report answers.
 */
export function createDemoLocalCommandInvoker(
  now: () => string = () => new Date().toISOString(),
): LocalCommandInvoker {
  return {
    mode: 'demo',
    async invoke(command, options = {}): Promise<DemoCommandAnswer> {
      const request = buildLocalCommandRequest(command, options);
      return {
        demo: true,
        command,
        projectPath: request.projectPath ?? null,
        searchRoot: request.searchRoot ?? null,
      };
    },
    async invokeNative(command, args = {}) {
      return demoNativeAnswer(command, args, now);
    },
  };
}

function demoNativeAnswer(
  command: NativeDesktopCommandName,
  args: Record<string, unknown>,
  now: () => string,
): JsonValue | undefined {
  switch (command) {
    case 'folioxen_pick_project_directory':
      return DEMO_PROJECT_PATH;
    case 'folioxen_pick_source_files':
      return [];
    case 'folioxen_record_recent_project': {
      const path = args['path'];
      return [path === undefined || path === null ? DEMO_PROJECT_PATH : String(path)];
    }
    case 'folioxen_list_recent_projects':
      return [];
    case 'folioxen_read_release_readiness':
      return demoReleaseReadiness(now());
    case 'folioxen_read_launch_handoff':
      return demoLaunchHandoff(now());
    case 'folioxen_reveal_path':
      return undefined;
    default: {
      const unknown: never = command;
      void unknown;
      return undefined;
    }
  }
}

function demoReleaseReadiness(generatedAt: string): JsonObject {
  return {
    status: 'missing',
    localReady: false,
    localReleaseCandidateReady: false,
    productionLaunchAllowed: false,
    generatedAt,
    gates: [],
    blockers: { local: [], production: [] },
    desktopReleaseCandidate: { artifacts: [] },
    security: { passed: false },
    privacy: { providerCredentialInDesktop: false, includesFullManuscript: false, includesFullSources: false },
    billing: { formalWalletLedgerCreated: false, paymentOrRechargeAdded: false },
  };
}

function demoLaunchHandoff(generatedAt: string): JsonObject {
  return {
    status: 'missing',
    handoffReady: false,
    localGo: false,
    productionGo: false,
    localReady: false,
    productionLaunchAllowed: false,
    generatedAt,
    decision: { recommendation: 'NO_HANDOFF', summary: '尚未生成生产发布交接包。' },
    inputCommitConsistency: { consistent: false },
    requiredInputs: [],
    productionBlockers: [],
    handoffItems: [],
    workstreams: [],
    operatorChecklist: [],
    rollbackPlan: {
      projectBackupCommand: 'create_project_backup',
      projectRestoreCommand: 'restore_project_backup',
      sourceRollbackCommand: 'git revert <release-commit>',
      targetMustBeEmptyForRestore: true,
      notes: [],
    },
    privacyStatus: { providerCredentialInHandoff: false, includesFullManuscript: false, includesFullSources: false },
    billingStatus: { formalWalletLedgerCreated: false, paymentOrRechargeAdded: false },
    scopeBoundaries: { realProviderCallExecuted: false, walletOrPaymentAdded: false },
  };
}
