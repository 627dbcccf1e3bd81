import { CloudUpload, Database, Lock } from 'lucide-react';
import { Badge } from '../components/ui/badge';
import { cx } from '../lib/cx';
import type { RuntimeMode } from '../lib/types';
import { PREVIEW_STORAGE_MODE } from '../lib/types';

const modeText: Record<RuntimeMode, string> = {
  idle: 'Off clock',
  break: 'On break',
  working: 'Working',
};

export interface HeaderBadgesProps {
  mode: RuntimeMode;
  storageMode: string;
  connected: boolean;
}

export function HeaderBadges({ mode, storageMode, connected }: HeaderBadgesProps) {
  const preview = storageMode === PREVIEW_STORAGE_MODE;
  return (
    <div className="screen__badges">
      <Badge tone={mode === 'idle' ? 'neutral' : 'success'} data-testid="mode-badge">
        <span className={cx('mode-dot', mode === 'idle' && 'is-idle')} aria-hidden />
        {modeText[mode]}
      </Badge>
      {preview ? (
        <Badge tone="caution">
          <Database />
          Browser preview
        </Badge>
      ) : (
        <Badge tone="success">
          <Lock />
          Saved securely on this PC
        </Badge>
      )}
      {connected && (
        <Badge tone="success">
          <CloudUpload />
          Connected
        </Badge>
      )}
    </div>
  );
}
