import { ShieldCheck } from 'lucide-react';
import { Card } from '../components/ui/card';

export function DisclosureCard() {
  return (
    <Card className="disclosure">
      <h2 className="disclosure__heading">
        <ShieldCheck className="disclosure__icon" aria-hidden="true" />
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
    </Card>
  );
}
