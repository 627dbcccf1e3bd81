import { Download, ShieldCheck } from 'lucide-react';
import { Button } from '../components/ui/button';
import { Card } from '../components/ui/card';
import { Switch } from '../components/ui/switch';

export interface DisclosureCardProps {
  busy: boolean;
  /** Whether the program opens at sign-in; off until the native side has said. */
  autostart: boolean;
  onExport: () => void;
  onAutostartChange: (enabled: boolean) => void;
}

export function DisclosureCard({ busy, autostart, onExport, onAutostartChange }: DisclosureCardProps) {
  return (
    <Card className="disclosure">
      <h2 className="disclosure__heading">
        <ShieldCheck className="disclosure__icon" />
        What this app records
      </h2>
      <dl className="disclosure__list">
        <div>
          <dt className="disclosure__term is-recorded">Recorded</dt>
          <dd className="disclosure__text">
            Only what you choose when you press a button: the action, the time, what you're working on, and your note.
          </dd>
        </div>
        <div>
          <dt className="disclosure__term is-never">Never recorded</dt>
          <dd className="disclosure__text">
            Screenshots, apps, websites, location, keystrokes, clipboard, files, webcam, or microphone.
          </dd>
        </div>
      </dl>
      <div className="disclosure__controls">
        <Button size="sm" variant="secondary" disabled={busy} onClick={onExport} data-focus="export">
          <Download className="disclosure__button-icon" />
          Export my record
        </Button>
        <div className="disclosure__switch-row">
          <label className="disclosure__switch-label" htmlFor="autostart" id="autostart-label">
            Open when I sign in
          </label>
          <Switch id="autostart" checked={autostart} disabled={busy} onCheckedChange={onAutostartChange} />
        </div>
      </div>
    </Card>
  );
}
