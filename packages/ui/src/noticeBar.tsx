// The notice line: the outcome of the author's last action, held at the top
// of the window while the page scrolls, so it is read where the author acted.
// It takes one line, so it never hides more of the page than that: a notice
// too long for it is cut with an ellipsis, carries its whole text as a
// tooltip, and takes the focus (by a click or Tab), which opens the whole
// text in place, over the page and moving nothing, until the focus leaves
// or Escape is pressed.

import { useEffect, useRef, useState } from 'react';

export function NoticeBar({ notice }: { notice: string }) {
  const textRef = useRef<HTMLSpanElement>(null);
  const [cut, setCut] = useState(false);
  const [open, setOpen] = useState(false);
  // Measured only while closed: an open text is wrapped and never looks cut,
  // and taking the focusability away from the focused bar would close it.
  // Measured after the paint: an update from a layout effect would run the
  // root's pending effects (the view load and its notice) in the same task.
  useEffect(() => {
    const text = textRef.current;
    if (text === null || open) return undefined;
    const measure = () => setCut(text.scrollWidth > text.clientWidth);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(text);
    return () => observer.disconnect();
  }, [notice, open]);
  return (
    <div
      className={open ? 'notice-bar open' : 'notice-bar'}
      role="status"
      title={cut && !open ? notice : undefined}
      tabIndex={cut || open ? 0 : undefined}
      onFocus={() => setOpen(cut)}
      onBlur={() => setOpen(false)}
      onKeyDown={(event) => {
        if (event.key === 'Escape') event.currentTarget.blur();
      }}
    >
      <span ref={textRef} className="notice-text">
        {notice}
      </span>
    </div>
  );
}
