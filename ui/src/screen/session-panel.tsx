import type { KeyboardEvent } from 'react';
import type { LucideIcon } from 'lucide-react';
import { Briefcase, CircleStop, Coffee, MessageSquareText, Play } from 'lucide-react';
import { Button, type ButtonVariant } from '../components/ui/button';
import { Textarea } from '../components/ui/textarea';
import { Input } from '../components/ui/input';
import { Label } from '../components/ui/label';
import {
  eventButtonsByMode,
  isEventButtonDisabled,
  isNoteDisabled,
  isWorkContextDisabled,
  type EventButtonLook,
} from '../lib/controls';
import { cx } from '../lib/cx';
import type { HistoryView } from '../lib/history-views';
import type { DesktopEventKind, RuntimeMode, WorkerRuntimeState } from '../lib/types';
import { DayTotalsRow } from './day-totals-row';
import { isPlainEnter } from './keyboard';
import { SessionTimer } from './session-timer';
import { StatusDot } from './status-dot';
import './session-panel.css';

const statusText: Record<RuntimeMode, string> = {
  idle: 'Not working',
  break: 'Break in progress',
  working: 'Working',
};

const buttonIcons: Record<DesktopEventKind, { icon: LucideIcon; filled?: boolean }> = {
  start_work: { icon: Play, filled: true },
  switch_context: { icon: Briefcase },
  start_break: { icon: Coffee },
  end_break: { icon: Play },
  worker_note: { icon: MessageSquareText },
  stop_work: { icon: CircleStop },
};

// The panel's own looks sit on top of the kit's variants.
const looks: Record<EventButtonLook, { variant: ButtonVariant; className?: string }> = {
  primary: { variant: 'primary' },
  light: { variant: 'secondary', className: 'session__button--light' },
  soft: { variant: 'secondary', className: 'session__button--soft' },
  outline: { variant: 'secondary', className: 'session__button--outline' },
};

export interface SessionPanelProps {
  runtime: WorkerRuntimeState;
  history: HistoryView;
  workContextDraft: string;
  noteDraft: string;
  busy: boolean;
  onWorkContextChange: (value: string) => void;
  onNoteChange: (value: string) => void;
  onRecord: (kind: DesktopEventKind) => void;
}

export function SessionPanel({
  runtime,
  history,
  workContextDraft,
  noteDraft,
  busy,
  onWorkContextChange,
  onNoteChange,
  onRecord,
}: SessionPanelProps) {
  const { mode } = runtime;
  const drafts = { workContext: workContextDraft, note: noteDraft };
  const enabled = (kind: DesktopEventKind) =>
    eventButtonsByMode[mode].some((button) => button.kind === kind) && !isEventButtonDisabled(kind, runtime, drafts, busy);
  // Enter in a field presses the button it goes with, when that button is enabled.
  const pressOnEnter = (kinds: readonly DesktopEventKind[]) => (event: KeyboardEvent) => {
    if (!isPlainEnter(event)) return;
    event.preventDefault();
    const kind = kinds.find(enabled);
    if (kind != null) onRecord(kind);
  };
  return (
    <div className="session-frame">
      <div className="session-frame__sides" />
      <section className="session" aria-labelledby="session-status">
        <div className="session__lines" aria-hidden />
        <div className="session__content">
          <p className="session__status" id="session-status">
            <StatusDot active={mode !== 'idle'} />
            {statusText[mode]}
          </p>

          <div className="session__clock">
            <SessionTimer activeSince={runtime.activeSince} />
            <p className="session__context">{runtime.workContext || 'Not started'}</p>
            <DayTotalsRow history={history} />
          </div>

          <div className="session__inputs">
            <div>
              <Label htmlFor="work-context" className="session__label">
                {mode === 'working' ? 'Switch to' : 'What are you working on?'}
              </Label>
              <Input
                id="work-context"
                className="session__field"
                maxLength={160}
                placeholder="Project, task, or general work"
                autoComplete="off"
                value={workContextDraft}
                disabled={isWorkContextDisabled(mode, busy)}
                aria-describedby="work-context-hint"
                onChange={(event) => onWorkContextChange(event.target.value)}
                onKeyDown={pressOnEnter(['start_work', 'switch_context'])}
              />
              <p className="session__hint" id="work-context-hint">
                Your employer sees this with your time.
              </p>
            </div>
            <div>
              <Label htmlFor="worker-note" className="session__label">
                Note (optional)
              </Label>
              <Textarea
                id="worker-note"
                className="session__field session__note"
                rows={1}
                maxLength={1000}
                placeholder="Anything your manager should know"
                value={noteDraft}
                disabled={isNoteDisabled(mode, busy)}
                onChange={(event) => onNoteChange(event.target.value)}
                onKeyDown={pressOnEnter(['worker_note'])}
              />
            </div>
          </div>

          <div className="session__buttons">
            {eventButtonsByMode[mode].map(({ kind, text, look }) => {
              const { icon: Icon, filled } = buttonIcons[kind];
              return (
                <Button
                  key={kind}
                  variant={looks[look].variant}
                  className={cx(
                    'session__button',
                    looks[look].className,
                    kind === 'start_work' && 'session__button--wide',
                  )}
                  disabled={isEventButtonDisabled(kind, runtime, drafts, busy)}
                  onClick={() => onRecord(kind)}
                  data-kind={kind}
                >
                  <Icon className={cx('session__button-icon', filled && 'is-filled')} />
                  {text}
                </Button>
              );
            })}
          </div>
        </div>
      </section>
    </div>
  );
}
