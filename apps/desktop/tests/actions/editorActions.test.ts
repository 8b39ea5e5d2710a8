import { describe, expect, it } from 'vitest';
import { editorActions } from '../../src/actions/editorActions.ts';
import { createFakeBridge } from '../fakeBridge.ts';
import { answering, area, demoView, failing, harnessFor, OPEN, openView } from './actionHarness.ts';

const harness = harnessFor(area(editorActions));

describe('saving the editor\'s draft', () => {
  const SAVED_ROW = { artifactId: 'a1', artifactType: 'section_draft', path: 'artifacts/a1.md', currentVersion: 3, sha256: 'c3', stale: false };

  it('saveEditorDraft saves, reads the editor and the artifact list back and shows them without a reload', async () => {
    const bridge = createFakeBridge({
      save_editor_draft: answering({ artifactId: 'a1', versionNo: 3 }),
      get_editor_document: answering({ artifactId: 'a1', path: 'artifacts/a1.md', currentVersionNo: 3, content: 'v3', lockedBlocks: [] }),
      list_artifact_versions: answering([]),
      diff_artifact_versions: answering([{ kind: 'added', content: 'v3', newLineNo: 1 }]),
      list_artifacts: answering([SAVED_ROW]),
    });
    const view = { ...openView(), editor: { ...demoView.editor!, artifactId: 'a1', title: '第一节 编辑' } };
    const state = harness(bridge.client, view, OPEN);
    state.actions.saveEditorDraft?.({
      artifactId: 'a1',
      baseVersionNo: 2,
      content: 'v3',
      acknowledgedLockedBlockIds: ['locked-stable-claim'],
    });
    await bridge.settle();
    expect(bridge.calls.map((call) => [call.command, call.payload, call.outstanding])).toEqual([
      [
        'save_editor_draft',
        { artifactId: 'a1', baseVersionNo: 2, contents: 'v3', acknowledgedLockedBlockIds: ['locked-stable-claim'] },
        0,
      ],
      ['get_editor_document', { artifactId: 'a1' }, 0],
      ['list_artifact_versions', { artifactId: 'a1' }, 0],
      ['diff_artifact_versions', { artifactId: 'a1', fromVersionNo: 2, toVersionNo: 3 }, 0],
      ['list_artifacts', undefined, 0],
    ]);
    expect(state.reloads).toBe(0);
    expect(state.savedArtifacts).toEqual([[SAVED_ROW]]);
    expect(state.savedEditors).toHaveLength(1);
    expect(state.savedEditors[0]).toMatchObject({ title: '第一节 编辑', baseVersionNo: 3, currentText: 'v3', compareVersionNo: 2 });
    expect(state.notices).toEqual(['已保存 a1 并回读编辑器版本。']);
  });

  it('a read-back that does not fit leaves the editor as it was and names the command', async () => {
    const bridge = createFakeBridge({
      save_editor_draft: answering({ artifactId: 'a1', versionNo: 3 }),
      get_editor_document: answering({ artifactId: 'a1', path: 'artifacts/a1.md', currentVersionNo: 3, content: null }),
      list_artifact_versions: answering([]),
      diff_artifact_versions: answering([]),
      list_artifacts: answering([SAVED_ROW]),
    });
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.saveEditorDraft?.({ artifactId: 'a1', baseVersionNo: 2, content: 'v3' });
    await bridge.settle();
    expect(state.savedEditors).toEqual([]);
    expect(state.notices).toEqual([
      '本地命令失败：local command get_editor_document returned an invalid response: answer.content is not a text',
    ]);
  });

  it.each([
    ['fails', failing('database is locked')],
    ['does not fit', answering([{ ...SAVED_ROW, currentVersion: 'three' }])],
  ])('a save whose artifact list read-back %s stands, and its notice says so', async (_case, listAnswer) => {
    const bridge = createFakeBridge({
      save_editor_draft: answering({ artifactId: 'a1', versionNo: 1 }),
      get_editor_document: answering({ artifactId: 'a1', path: 'artifacts/a1.md', currentVersionNo: 1, content: 'v1', lockedBlocks: [] }),
      list_artifact_versions: answering([]),
      list_artifacts: listAnswer,
    });
    const state = harness(bridge.client, { ...openView(), editor: { ...demoView.editor!, artifactId: 'a1' } }, OPEN);
    state.actions.saveEditorDraft?.({ artifactId: 'a1', baseVersionNo: 0, content: 'v1', acknowledgedLockedBlockIds: ['locked-stable-claim'] });
    await bridge.settle();
    expect(state.savedEditors).toHaveLength(1);
    expect(state.savedArtifacts).toEqual([]);
    expect(state.notices.at(-1)).toBe('已保存 a1 并回读编辑器版本。');
  });

  // The demo editor has one locked block, not acknowledged, and lists its code.
  const editor = demoView.editor!;
  const LOCKED = ['locked-stable-claim'];
  it.each([
    ['an empty box', {}, '', LOCKED, '无法保存新版本：正文为空。'],
    ['a box of white space', {}, ' \n\u3000\t', LOCKED, '无法保存新版本：正文为空。'],
    ['a locked block not acknowledged', {}, '正文', [], '无法保存新版本：锁定段落待确认。'],
    ['an empty box and a locked block, in the order the pills show them', {}, '', [], '无法保存新版本：锁定段落待确认、正文为空。'],
    ['a read-only record', { readOnly: true }, '正文', LOCKED, '无法保存新版本：只读。'],
    [
      'a version conflict the record reports',
      { saveState: { ...editor.saveState, blockers: ['version_conflict' as const] } },
      '正文',
      LOCKED,
      '无法保存新版本：版本冲突。',
    ],
  ])('a save with %s sends nothing and says why', async (_case, record, content, acknowledged, notice) => {
    const bridge = createFakeBridge({});
    const state = harness(bridge.client, { ...openView(), editor: { ...editor, ...record } }, OPEN);
    state.actions.saveEditorDraft?.({
      artifactId: editor.artifactId,
      baseVersionNo: 2,
      content,
      acknowledgedLockedBlockIds: acknowledged,
    });
    await bridge.settle();
    expect(bridge.commands()).toEqual([]);
    expect(state.notices).toEqual([notice]);
  });

  it('a refused save reads nothing back', async () => {
    const bridge = createFakeBridge({ save_editor_draft: failing('version conflict: base 2, current 3') });
    // The view shows another artifact, with a pending locked block: its rules do not hold this save.
    const state = harness(bridge.client, openView(), OPEN);
    state.actions.saveEditorDraft?.({ artifactId: 'a1', baseVersionNo: 2, content: 'x' });
    await bridge.settle();
    expect(bridge.commands()).toEqual(['save_editor_draft']);
    expect(state.savedEditors).toEqual([]);
    expect(state.notices).toEqual(['本地命令失败：version conflict: base 2, current 3']);
  });
});
