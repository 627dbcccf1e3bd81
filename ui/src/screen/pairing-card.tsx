import { KeyRound, ShieldCheck } from 'lucide-react';
import { Badge } from '../components/ui/badge';
import { Button } from '../components/ui/button';
import { Card } from '../components/ui/card';
import { Input } from '../components/ui/input';
import { Label } from '../components/ui/label';
import { useEffect, useState } from 'react';
import { isPairButtonDisabled, pairingCodeHint } from '../lib/pairing';
import type { EnrollmentSnapshot } from '../lib/types';
import { isPlainEnter } from './keyboard';
import type { PairingFlow } from './use-pairing';
import type { UpdateFlow } from './use-update-flow';
import './pairing-card.css';

export interface PairingCardProps {
  enrollment: EnrollmentSnapshot;
  busy: boolean;
  pairing: PairingFlow;
  update: UpdateFlow;
}

/** Whether this PC is paired, pairing and unpairing it, the version, and the update check. */
export function PairingCard({ enrollment, busy, pairing, update }: PairingCardProps) {
  // The drafts live as long as the card: unpaired again, the form shows the name as it was left.
  const [deviceName, setDeviceName] = useState('');
  const [pairingCode, setPairingCode] = useState('');
  const { confirmingUnpair, cancelUnpair } = pairing;
  const { pendingUpdate } = update;
  const pair = async () => {
    if (await pairing.pair(deviceName, pairingCode)) setPairingCode('');
  };
  const codeHint = pairingCodeHint(pairingCode);

  // Escape takes back "Unpair this PC", as "Cancel" does, wherever the focus is.
  useEffect(() => {
    if (!confirmingUnpair || busy) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented || event.isComposing) return;
      event.preventDefault();
      cancelUnpair();
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [confirmingUnpair, busy, cancelUnpair]);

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
            <Button size="sm" variant="secondary" disabled={busy} onClick={update.check} data-focus="check-updates">
              <ShieldCheck className="pairing__icon" />
              Check for updates
            </Button>
            {confirmingUnpair ? (
              <>
                <Button size="sm" variant="destructive" disabled={busy} onClick={pairing.unpair}>
                  Unpair
                </Button>
                <Button size="sm" variant="ghost" disabled={busy} onClick={cancelUnpair}>
                  Cancel
                </Button>
              </>
            ) : (
              <Button size="sm" variant="ghost" disabled={busy} onClick={pairing.askUnpair}>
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
              onChange={(event) => setDeviceName(event.target.value)}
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
              aria-describedby={codeHint == null ? undefined : 'claim-token-hint'}
              onChange={(event) => setPairingCode(event.target.value)}
              onKeyDown={(event) => {
                if (!isPlainEnter(event)) return;
                event.preventDefault();
                if (!isPairButtonDisabled(deviceName, pairingCode, busy)) void pair();
              }}
            />
          </div>
          <Button
            className="pairing__pair-button"
            disabled={isPairButtonDisabled(deviceName, pairingCode, busy)}
            onClick={() => void pair()}
          >
            <KeyRound className="pairing__icon" />
            Pair this PC
          </Button>
          {/* Under the code field, in a row of its own so that the fields stay level. */}
          {codeHint != null && (
            <p id="claim-token-hint" className="pairing__field-hint">
              {codeHint}
            </p>
          )}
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
          <Button disabled={busy} onClick={update.install}>
            Install and restart
          </Button>
        </div>
      )}
    </Card>
  );
}
