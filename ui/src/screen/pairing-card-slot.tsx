import { Badge } from '../components/ui/badge';
import { Card } from '../components/ui/card';
import type { EnrollmentSnapshot } from '../lib/types';

/**
 * Place of the pairing card at the head of the first column. For now it only
 * tells the pairing state and the version; pairing, unpairing and the update
 * check arrive with the card itself.
 */
export function PairingCardSlot({ enrollment }: { enrollment: EnrollmentSnapshot }) {
  const { enrolled } = enrollment;
  return (
    <Card className="pairing" data-slot="pairing-card">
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
    </Card>
  );
}
