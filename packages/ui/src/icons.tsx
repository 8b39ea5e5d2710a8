// The workbench's icons, named by what they mean on the page rather than by
// how they are drawn, so a panel asks for "history" and not for a glyph.

import {
  Archive, CircleCheck, CirclePause, CircleX, Download, Eye, FileText, FolderOpen, History, Info, Link,
  PackageCheck, Play, RefreshCw, RotateCcw, Save, Search, Settings, ShieldCheck, TriangleAlert, Upload, Wallet,
  type LucideIcon,
} from 'lucide-react';

export const ICONS = {
  warning: TriangleAlert,
  archive: Archive,
  check: CircleCheck,
  pause: CirclePause,
  download: Download,
  view: Eye,
  document: FileText,
  folder: FolderOpen,
  history: History,
  info: Info,
  link: Link,
  package: PackageCheck,
  play: Play,
  refresh: RefreshCw,
  retry: RotateCcw,
  search: Search,
  save: Save,
  settings: Settings,
  shield: ShieldCheck,
  upload: Upload,
  wallet: Wallet,
  cancel: CircleX,
} as const satisfies Record<string, LucideIcon>;

export type IconName = keyof typeof ICONS;

export function Icon({ name, size }: { name: IconName; size: number }) {
  const Glyph = ICONS[name];
  return <Glyph size={size} aria-hidden="true" focusable="false" />;
}
