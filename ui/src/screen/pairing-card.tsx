import { KeyRound, ShieldCheck } from 'lucide-react';
import { Badge } from '../components/ui/badge';
import { Button } from '../components/ui/button';
import { Card } from '../components/ui/card';
import { Input } from '../components/ui/input';
import { Label } from '../components/ui/label';
import { isPairButtonDisabled } from '../lib/pairing';
import type { EnrollmentSnapshot } from '../lib/types';
import type { PendingUpdate } from '../lib/update-flow';
import { isPlainEnter } from './keyboard';
import './pairing-card.css';

export interface PairingCardProps {
  enrollment: EnrollmentSnapshot;
  deviceName: string;
  pairingCode: string;
  confirmingUnpair: boolean;
  pendingUpdate: PendingUpdate | null;
  busy: boolean;
  onDeviceNameChange: (value: string) => void;
  onPairingCodeChange: (value: string) => void;
  onPair: () => void;
  onAskUnpair: () => void;
  onCancelUnpair: () => void;
  onUnpair: () => void;
  onCheckForUpdates: () => void;
  onInstallUpdate: () => void;
}

/** Whether this PC is paired, pairing and unpairing it, the version, and the update check. */
export function PairingCard({
  enrollment,
  deviceName,
  pairingCode,
  confirmingUnpair,
  pendingUpdate,
  busy,
  onDeviceNameChange,
  onPairingCodeChange,
  onPair,
  onAskUnpair,
  onCancelUnpair,
  onUnpair,
  onCheckForUpdates,
  onInstallUpdate,
}: PairingCardProps) {
  const { enrolled, serviceConfigured } = enrollment;
  return (
    <Card className="pairing" data-testid="pairing-card">
      <div className="pairing__header">
        <div className="pairing__summary">
          <div className="pairing__title-row">
            <h2 className="pairing__heading">{enrolled ? enrollment.workerLabel : 'Pair this PC with Crewnest'}</h2>
            {enrolled && <Badge tone="success">Paired</Badge>}
            {enrolled && enrollment.eligibleForTarget === true && <Badge tone="info">In staged update group</Badge>}
          </div>
          <p className="pairing__hint">
            {enrolled
              ? "Your time from this PC syncs to your employer's Tindlemarsh account."
              : 'Get a pairing code from Crewnest, then paste it here.'}{' '}
            {`Version ${enrollment.appVersion}.`}
          </p>
        </div>
        {enrolled && (
          <div className="pairing__actions">
            <Button size="sm" variant="secondary" disabled={busy} onClick={onCheckForUpdates} data-focus="check-updates">
              <ShieldCheck className="pairing__icon" aria-hidden="true" />
              Check for updates
            </Button>
            {confirmingUnpair ? (
              <>
                <Button size="sm" variant="destructive" disabled={busy} onClick={onUnpair}>
                  Unpair
                </Button>
                <Button size="sm" variant="ghost" disabled={busy} onClick={onCancelUnpair}>
                  Cancel
                </Button>
              </>
            ) : (
              <Button size="sm" variant="ghost" disabled={busy} onClick={onAskUnpair}>
                Unpair this PC
              </Button>
            )}
          </div>
        )}
      </div>

      {serviceConfigured && !enrolled && (
        <div className="pairing__form">
          <div>
            <Label htmlFor="device-label">Name for this PC</Label>
            <Input
              id="device-label"
              maxLength={80}
              placeholder="Front desk PC"
              autoComplete="off"
              value={deviceName}
              disabled={busy}
              onChange={(event) => onDeviceNameChange(event.target.value)}
            />
          </div>
          <div>
            <Label htmlFor="claim-token">Pairing code</Label>
            <Input
              id="claim-token"
              type="password"
              placeholder="Paste the code from Crewnest"
              autoComplete="off"
              value={pairingCode}
              disabled={busy}
              onChange={(event) => onPairingCodeChange(event.target.value)}
              onKeyDown={(event) => {
                if (!isPlainEnter(event)) return;
                event.preventDefault();
                if (!isPairButtonDisabled(deviceName, pairingCode, busy)) onPair();
              }}
            />
          </div>
          <Button
            className="pairing__pair-button"
            disabled={isPairButtonDisabled(deviceName, pairingCode, busy)}
            onClick={onPair}
          >
            <KeyRound className="pairing__icon" aria-hidden="true" />
            Pair this PC
          </Button>
        </div>
      )}

      {pendingUpdate != null && (
        <div className="pairing__update" data-testid="pending-update">
          <div>
            <p className="pairing__update-title">{`Version ${pendingUpdate.version} is ready`}</p>
            <p className="pairing__update-current">{`You have ${pendingUpdate.currentVersion}.`}</p>
            {pendingUpdate.body != null && pendingUpdate.body !== '' && (
              <p className="pairing__update-notes">{pendingUpdate.body}</p>
            )}
          </div>
          <Button disabled={busy} onClick={onInstallUpdate}>
            Install and restart
          </Button>
        </div>
      )}
    </Card>
  );
}
