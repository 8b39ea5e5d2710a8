// The two release reports, read for the page by the host. A failed read is
// shown as a missing report stamped with the time of the read; the host's
// text is dropped (its refusals of sensitive reports included).

import {
  buildLaunchHandoffWorkspace,
  buildReleaseReadinessWorkspace,
  LAUNCH_HANDOFF_UNAVAILABLE_MESSAGE,
  RELEASE_READINESS_UNAVAILABLE_MESSAGE,
  type LaunchHandoffWorkspaceView,
  type ReleaseReadinessWorkspaceView,
} from '@folioxen/application';
import type { LocalCommandInvoker } from './commandClient.ts';

type Clock = () => string;

const currentTime: Clock = () => new Date().toISOString();

export async function loadReleaseReadinessWorkspace(
  client: Pick<LocalCommandInvoker, 'invokeNative'>,
  now: Clock = currentTime,
): Promise<ReleaseReadinessWorkspaceView> {
  try {
    return buildReleaseReadinessWorkspace(await client.invokeNative('folioxen_read_release_readiness'));
  } catch {
    return buildReleaseReadinessWorkspace({
      status: 'missing',
      message: RELEASE_READINESS_UNAVAILABLE_MESSAGE,
      generatedAt: now(),
    });
  }
}

export async function loadLaunchHandoffWorkspace(
  client: Pick<LocalCommandInvoker, 'invokeNative'>,
  now: Clock = currentTime,
): Promise<LaunchHandoffWorkspaceView> {
  try {
    return buildLaunchHandoffWorkspace(await client.invokeNative('folioxen_read_launch_handoff'));
  } catch (error) {
    // The host rejects with plain texts, so natively the fixed sentences show.
    return buildLaunchHandoffWorkspace({
      status: 'missing',
      message: error instanceof Error ? error.message : LAUNCH_HANDOFF_UNAVAILABLE_MESSAGE,
      generatedAt: now(),
    });
  }
}
