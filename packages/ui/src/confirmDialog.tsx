// A yes-or-no question to the author, asked before an action that replaces
// the author's work. A modal dialog of the browser: the workbench behind it
// is inert while it is open, Escape declines, and the focus starts on the
// declining button and goes back where it was once the question is answered.

import { useId, useLayoutEffect, useRef } from 'react';

export interface ConfirmQuestion {
  title: string;
  message: string;
  /** The button that goes ahead. */
  confirmLabel: string;
  /** The button that declines; it has the focus first. */
  cancelLabel: string;
}

export function ConfirmDialog({
  question,
  onAnswer,
}: {
  question: ConfirmQuestion;
  onAnswer: (confirmed: boolean) => void;
}) {
  const dialogRef = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const messageId = useId();
  useLayoutEffect(() => {
    const dialog = dialogRef.current;
    if (dialog === null) return undefined;
    if (!dialog.open) dialog.showModal();
    // Closing before the element leaves the document gives the focus back.
    return () => dialog.close();
  }, []);
  return (
    <dialog
      ref={dialogRef}
      className="confirm-dialog"
      aria-labelledby={titleId}
      aria-describedby={messageId}
      onCancel={(event) => {
        event.preventDefault();
        onAnswer(false);
      }}
    >
      <h2 id={titleId}>{question.title}</h2>
      <p id={messageId}>{question.message}</p>
      <div className="confirm-actions">
        <button type="button" autoFocus onClick={() => onAnswer(false)}>
          {question.cancelLabel}
        </button>
        <button type="button" className="primary-button" onClick={() => onAnswer(true)}>
          {question.confirmLabel}
        </button>
      </div>
    </dialog>
  );
}
