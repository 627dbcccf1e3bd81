import { memo } from 'react';
import { CloudUpload, Pause, WifiOff } from 'lucide-react';
import { Badge } from '../components/ui/badge';
import { Button } from '../components/ui/button';
import { Card } from '../components/ui/card';
import { syncButtonState, syncStatusText } from '../lib/controls';
import { formatClockTime } from '../lib/time';
import type { HistoryView } from '../lib/history-views';
import type { ShownSnapshot } from '../lib/types';
import { EventList } from './event-list';
import './activity-card.css';

export interface ActivityCardProps {
  snapshot: ShownSnapshot;
  history: HistoryView;
  connected: boolean;
  busy: boolean;
  onSync: () => void;
}

// Memoised: typing into the session fields redraws the screen, not the list.
export const ActivityCard = memo(function ActivityCard({ snapshot, history, connected, busy, onSync }: ActivityCardProps) {
  const { queueCounts, networkMode, syncMetadata, events } = snapshot;
  const sync = syncButtonState({ connected, networkMode, queued: queueCounts.queued, busy });
  return (
    <Card className="activity">
      <div className="activity__header">
        <div className="activity__title-row">
          <h2 className="activity__heading" id="activity-heading">
            Recent activity
          </h2>
          <Button size="sm" variant={sync.variant} disabled={sync.disabled} onClick={onSync}>
            <CloudUpload className="activity__sync-icon" />
            Sync now
          </Button>
        </div>
        <div className="activity__badges">
          <Badge tone="info">{`${queueCounts.pending} waiting to sync`}</Badge>
          <Badge tone="success">{`${queueCounts.synced} synced`}</Badge>
          {queueCounts.rejected !== 0 && <Badge tone="danger">{`${queueCounts.rejected} need review`}</Badge>}
          {networkMode === 'offline' && (
            <Badge tone="caution">
              <WifiOff />
              Offline
            </Badge>
          )}
        </div>
        <p className="activity__status" data-testid="sync-status">
          {syncStatusText(syncMetadata.lastSuccessfulSyncAt, connected, formatClockTime)}
        </p>
      </div>
      {events.length === 0 ? (
        <div className="activity__empty">
          <Pause className="activity__empty-icon" />
          <p>No time recorded yet. Press Start work to begin.</p>
        </div>
      ) : (
        <EventList history={history} />
      )}
    </Card>
  );
});
