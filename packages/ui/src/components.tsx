// The seven small components every panel is built from. None keeps state.

import { Fragment, type ReactNode } from 'react';
import { progressPercent, statusIcon } from './format.ts';
import { Icon, type IconName } from './icons.tsx';

export function PanelHeader({ title, action }: { title: string; action?: ReactNode }) {
  return (
    <div className="panel-header">
      <h2>{title}</h2>
      {action}
    </div>
  );
}

/** A workbench panel: a region whose accessible name is its title. */
export function Panel({
  title,
  action,
  className,
  children,
}: {
  title: string;
  action?: ReactNode;
  className?: string;
  children?: ReactNode;
}) {
  return (
    <section className={className === undefined ? 'panel' : `panel ${className}`} aria-label={title}>
      <PanelHeader title={title} action={action} />
      {children}
    </section>
  );
}

export function IconButton({
  label,
  onPress,
  icon,
  iconSize = 16,
}: {
  label: string;
  onPress?: (() => void) | undefined;
  icon: IconName;
  iconSize?: number;
}) {
  return (
    <button type="button" className="icon-button" title={label} onClick={() => onPress?.()}>
      <Icon name={icon} size={iconSize} />
      {label}
    </button>
  );
}

/** A small text button: icon, then the text (which by convention starts with a space). */
export function SmallButton({
  text,
  icon,
  onPress,
  iconSize = 14,
  disabled = false,
  title,
}: {
  text: string;
  icon: IconName;
  onPress?: (() => void) | undefined;
  iconSize?: number;
  disabled?: boolean;
  title?: string | undefined;
}) {
  return (
    <button type="button" className="small-button" disabled={disabled} title={title} onClick={() => onPress?.()}>
      <Icon name={icon} size={iconSize} />
      {text}
    </button>
  );
}

/** A notice in place of an empty list; `action` is the control that leads on from it, if any. */
export function EmptyState({ title, detail, action }: { title: string; detail: string; action?: ReactNode }) {
  return (
    <div className="empty-state">
      <Icon name="info" size={18} />
      <div>
        <strong>{title}</strong>
        <p>{detail}</p>
        {action}
      </div>
    </div>
  );
}

export function ErrorBanner({ message }: { message: string }) {
  return (
    <div className="error-banner" role="alert">
      <Icon name="warning" size={18} />
      <span>{message}</span>
    </div>
  );
}

export function Metric({ label, value }: { label: string; value: string | number }) {
  const text = String(value);
  return (
    <div className="metric">
      <dt>{label}</dt>
      <dd title={text}>{text}</dd>
    </div>
  );
}

/** A text cut to one line with an ellipsis, its whole text as the tooltip. */
export function OneLine({
  text,
  className,
  as: Element = 'span',
}: {
  text: string;
  className?: string;
  as?: 'span' | 'strong';
}) {
  return (
    <Element className={className === undefined ? 'ellipsis' : `${className} ellipsis`} title={text}>
      {text}
    </Element>
  );
}

export function MetricGrid({ compact = false, children }: { compact?: boolean; children: ReactNode }) {
  return <dl className={compact ? 'metric-grid compact' : 'metric-grid'}>{children}</dl>;
}

export function ProgressBar({ value, label }: { value: number; label: string }) {
  const percent = progressPercent(value);
  return (
    <div className="progress-row" role="group" aria-label={label}>
      <span className="progress-label">{label}</span>
      <div className="progress-track">
        <div className="progress-fill" style={{ width: `${percent}%` }} />
      </div>
      <span className="progress-value">{percent}%</span>
    </div>
  );
}

/**
 * A code as text that may break after each underscore ("waiting_" then
 * "dependency"), for columns too narrow to hold it on one line.
 */
export function BreakableCode({ text }: { text: string }) {
  const parts = text.split('_');
  return parts.map((part, index) =>
    index === parts.length - 1 ? (
      part
    ) : (
      <Fragment key={index}>
        {part}_<wbr />
      </Fragment>
    ),
  );
}

/**
 * The pill's class is the tone itself; a tone without a rule draws the plain
 * pill. A pill that `wraps` breaks over lines in a column too narrow for it
 * rather than being cut.
 */
export function StatusPill({ tone, label, wraps = false }: { tone: string; label?: string; wraps?: boolean }) {
  const text = `${statusIcon(tone)} ${label ?? tone}`;
  // Narrow columns may cut a pill short; the tooltip keeps its whole text.
  return (
    <span className={`status-pill tone-${tone}${wraps ? ' wraps' : ''}`} title={text}>
      {wraps ? <BreakableCode text={text} /> : text}
    </span>
  );
}

/** A flag pill: always the completed tone, one of two fixed texts. */
export function FlagPill({ value, whenTrue, whenFalse }: { value: boolean; whenTrue: string; whenFalse: string }) {
  return <StatusPill tone="completed" label={value ? whenTrue : whenFalse} />;
}

/** A file button: document icon, the format in capitals and the path, each cut to one line. */
export function FileRow({ format, path, onPress }: { format: string; path: string; onPress: () => void }) {
  const formatText = format.toUpperCase();
  return (
    <button type="button" className="file-row" onClick={onPress}>
      <Icon name="document" size={15} />
      <strong className="ellipsis" title={formatText}>
        {formatText}
      </strong>
      <span className="ellipsis" title={path}>
        {path}
      </span>
    </button>
  );
}
