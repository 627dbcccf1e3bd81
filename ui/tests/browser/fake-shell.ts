import type { Page } from 'playwright-core';
import { PreviewBackend } from '../../src/bridge/preview-backend';
import { enrollmentSnapshot } from '../../src/lib/test-fixtures';
import type { EnrollmentSnapshot, RuntimeSnapshot } from '../../src/lib/types';

type Answer = { ok: true; value: unknown } | { ok: false; error: string };
type Handler = (args: Record<string, unknown>) => Promise<unknown>;

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** Held answer of one command call, released by the test. */
export interface Held {
  called: Promise<Call>;
  answer(value?: unknown): void;
  refuse(message: string): void;
}

/**
 * Stands in for the program's shell: defines the frozen `window.tindlemarshIpc`
 * before any page script, answers the nine commands with the preview rules
 * (dressed as the encrypted queue) and the updater's and restart's names,
 * refuses with plain strings, and lets a test script or hold any command.
 */
export class FakeShell {
  readonly calls: Call[] = [];
  readonly backend: PreviewBackend;
  enrollment: EnrollmentSnapshot = enrollmentSnapshot();
  private readonly scripted = new Map<string, Handler[]>();

  /** `now` is the clock the recorded events take their times from. */
  constructor(now?: () => Date) {
    this.backend = new PreviewBackend(now ? { now } : {});
  }

  /** The next call of `command` runs `handler` instead of the default answer. */
  once(command: string, handler: Handler): void {
    const queue = this.scripted.get(command) ?? [];
    queue.push(handler);
    this.scripted.set(command, queue);
  }

  refuseOnce(command: string, message: string): void {
    this.once(command, () => Promise.reject(message));
  }

  /**
   * The next call of `command` waits until the test answers it: with the given
   * value, or with the usual answer to the call's own arguments.
   */
  hold(command: string): Held {
    let calledWith!: (call: Call) => void;
    const called = new Promise<Call>((resolve) => (calledWith = resolve));
    let settle!: (answer: (args: Record<string, unknown>) => Promise<unknown>) => void;
    const settled = new Promise<(args: Record<string, unknown>) => Promise<unknown>>((resolve) => (settle = resolve));
    this.once(command, async (args) => {
      calledWith({ command, args });
      return (await settled)(args);
    });
    return {
      called,
      answer: (value) => settle((args) => (value === undefined ? this.answer(command, args) : Promise.resolve(value))),
      refuse: (message) => settle(() => Promise.reject(message)),
    };
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  async install(page: Page): Promise<void> {
    await page.exposeBinding('__fakeShellInvoke', async (_source, command: string, args: Record<string, unknown>) =>
      this.dispatch(command, args ?? {}),
    );
    await page.addInitScript(() => {
      type Invoke = (command: string, args: Record<string, unknown>) => Promise<{ ok: boolean; value?: unknown; error?: string }>;
      const ipc = Object.freeze({
        invoke: (command: string, args: Record<string, unknown>) =>
          (window as unknown as { __fakeShellInvoke: Invoke })
            .__fakeShellInvoke(command, args)
            .then((answer) => (answer.ok ? answer.value : Promise.reject(answer.error))),
      });
      Object.defineProperty(window, 'tindlemarshIpc', { value: ipc, writable: false, configurable: false });
    });
  }

  /** A native-looking runtime snapshot of the current preview state. */
  async runtimeSnapshot(): Promise<RuntimeSnapshot> {
    return native(await this.backend.getSnapshot());
  }

  private async dispatch(command: string, args: Record<string, unknown>): Promise<Answer> {
    this.calls.push({ command, args: structuredClone(args) });
    const handler = this.scripted.get(command)?.shift();
    try {
      const value = handler ? await handler(args) : await this.answer(command, args);
      return { ok: true, value };
    } catch (failure) {
      return { ok: false, error: failure instanceof Error ? failure.message : String(failure) };
    }
  }

  private async answer(command: string, args: Record<string, unknown>): Promise<unknown> {
    switch (command) {
      case 'get_runtime_snapshot':
        return this.runtimeSnapshot();
      case 'record_worker_event':
        return native(await this.backend.recordEvent(args.input as never));
      case 'set_network_mode':
        return native(await this.backend.setNetworkMode(args.mode as never));
      case 'run_recovery_simulation':
        return native(await this.backend.runRecoverySimulation());
      case 'get_enrollment_snapshot':
      case 'forget_desktop_enrollment':
      case 'report_desktop_device_status':
        return this.enrollment;
      // The shell's updater finds nothing newer unless a test says otherwise; installing and
      // restarting answer as a shell whose installation returns.
      case 'plugin:updater|check':
      case 'plugin:updater|download_and_install':
      case 'plugin:process|restart':
        return null;
      case 'sync_worker_events':
        throw 'The enrollment service could not be reached. Check the network and try again.';
      // The worker saves under the offered name unless a test says otherwise.
      case 'export_worker_record':
        return { saved: true, fileName: 'tindlemarsh-record-2025-01-31.csv' };
      case 'get_autostart':
        return this.backend.getAutostart();
      case 'set_autostart':
        if (typeof args.enabled !== 'boolean') {
          throw `invalid args \`enabled\` for command \`set_autostart\`: invalid type, expected a boolean`;
        }
        return this.backend.setAutostart(args.enabled);
      default:
        throw `Command ${command} not found`;
    }
  }
}

function native(snapshot: RuntimeSnapshot): RuntimeSnapshot {
  return {
    ...snapshot,
    storageMode: 'encrypted_sqlite',
    encryptionStatus: 'aes_256_gcm_os_credential_vault',
    platform: 'linux',
  };
}
