// The editor and the artifacts it edits: saving a draft and reading the
// editor back, and the artifact, dependency and gate reads.

import {
  isRecord,
  readNumber,
  readRecord,
  readText,
  type EditorDraftSaveInput,
  type EditorWorkspaceView,
  type WorkbenchActions,
  type WorkbenchView,
} from '@folioxen/application';
import { editorSaveBlockerLabel, editorSaveBlockers, hasDraftContent } from '@folioxen/ui';
import { decodeArtifact, listOf } from '../answerDecoders.ts';
import { mapEditorWorkspace } from '../localViewLoader.ts';
import type { ActionContext } from './context.ts';
import { failed, invokeProjectCommand, readCommand, revealProjectPath, runProjectCommand, start } from './steps.ts';

export function editorActions(context: ActionContext): WorkbenchActions {
  return {
    saveEditorDraft: start(context, saveEditorDraft),
    showArtifact: start(context, showArtifact),
    showSourceDependencies: (artifactId) =>
      readCommand(context, 'get_artifact_dependencies', `已通过本地命令读取 ${artifactId} 来源依赖。`, { artifactId }),
    showGate: () => readCommand(context, 'get_quality_gates', '已通过本地命令读取质量门禁。'),
  };
}

const READ_ONLY = 'read_only';

/**
 * The save rules the editor draws, judged again on what the save was given:
 * the editor sends the text in its box, which its drawn rules may be a
 * keystroke behind. The rules of the record shown for this artifact hold;
 * the text and the acknowledged blocks are the ones given. Empty when the
 * save may go.
 */
function saveBlockers(view: WorkbenchView, input: EditorDraftSaveInput): string[] {
  const editor = view.editor?.artifactId === input.artifactId ? view.editor : undefined;
  const blockers = editorSaveBlockers(
    editor?.saveState.blockers ?? [],
    hasDraftContent(input.content),
    editor?.lockedBlocks.map((block) => block.blockId) ?? [],
    input.acknowledgedLockedBlockIds ?? [],
  );
  if (editor?.readOnly === true && !blockers.includes(READ_ONLY)) blockers.unshift(READ_ONLY);
  return blockers;
}

async function saveEditorDraft(context: ActionContext, input: EditorDraftSaveInput): Promise<void> {
  const { artifactId } = input;
  // A refused save sends nothing and names every rule that stops it.
  const blockers = saveBlockers(context.view(), input);
  if (blockers.length > 0) {
    context.setNotice(`无法保存新版本：${blockers.map(editorSaveBlockerLabel).join('、')}。`);
    return;
  }
  const saved = await invokeProjectCommand(context, 'save_editor_draft', {
    payload: {
      artifactId,
      baseVersionNo: input.baseVersionNo,
      contents: input.content,
      acknowledgedLockedBlockIds: input.acknowledgedLockedBlockIds ?? [],
    },
  });
  if (saved === undefined) return;
  const versionNo = readNumber(readRecord(saved.data)['versionNo']);
  const document = await invokeProjectCommand(context, 'get_editor_document', { payload: { artifactId } });
  const versions = await invokeProjectCommand(context, 'list_artifact_versions', { payload: { artifactId } });
  const diff =
    versionNo !== undefined && versionNo > 1
      ? await invokeProjectCommand(context, 'diff_artifact_versions', {
          payload: { artifactId, fromVersionNo: versionNo - 1, toVersionNo: versionNo },
        })
      : undefined;
  const artifacts = await invokeProjectCommand(context, 'list_artifacts');
  // What the reads found is shown at once, the notice with it. The artifact
  // list shows the version just written; the save stands whatever this read
  // gives, and a failed or unfitting answer leaves the rows as they were.
  if (artifacts !== undefined) {
    try {
      context.showSavedArtifacts(listOf(artifacts.data, decodeArtifact));
    } catch {
      // Left as loaded; the next load reads the list again.
    }
  }
  // The next save must start from the version just written, so the editor
  // takes what the reads returned; only a document of this artifact counts.
  // Read-back answers that do not fit leave the editor as it was, and say so.
  if (document !== undefined && isRecord(document.data) && document.data['artifactId'] === artifactId) {
    const shown = context.view().editor;
    const title = shown?.artifactId === artifactId ? shown.title : undefined;
    let editor: EditorWorkspaceView;
    try {
      editor = mapEditorWorkspace(document.data, versions?.data ?? [], diff?.data ?? [], title);
    } catch (error) {
      return failed(context, error);
    }
    context.showSavedEditor(editor);
  }
  context.setNotice(`已保存 ${artifactId} 并回读编辑器版本。`);
}

async function showArtifact(context: ActionContext, artifactId: string): Promise<void> {
  const path = readText(context.view().artifacts.find((artifact) => artifact.artifactId === artifactId)?.path);
  if (path !== undefined) await revealProjectPath(context, path);
  await runProjectCommand(context, 'list_artifact_versions', {
    payload: { artifactId },
    successMessage: `已通过本地命令读取 ${artifactId} 版本。`,
  });
}
