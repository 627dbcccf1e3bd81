import { describe, expect, it, vi } from 'vitest';
import type { CommandBridge } from './command-bridge';
import { createNativeBridge, type TindlemarshIpc } from './native-bridge';
import { selectBridge } from './select';
import { enrollmentSnapshot, queuedEvent, runtimeSnapshot } from '../lib/test-fixtures';
import { PREVIEW_STORAGE_MODE } from '../lib/types';

function recordingIpc(answer: (command: string) => Promise<unknown> = async () => ({ ok: true })) {
  const calls: Array<[string, unknown]> = [];
  const ipc: TindlemarshIpc = {
    invoke: (command, args) => {
      calls.push([command, args]);
      return answer(command);
    },
  };
  return { ipc, calls };
}

/** A distinct answer of the right shape for each command. */
function wellFormedAnswer(command: string): unknown {
  if (command === 'export_worker_record') return { saved: true, fileName: 'tindlemarsh-record.csv' };
  if (command.endsWith('autostart')) return { enabled: command === 'set_autostart' };
  if (command.includes('enroll') || command.includes('device')) {
    return enrollmentSnapshot({ workerLabel: command });
  }
  return runtimeSnapshot({ runtime: { mode: 'working', workContext: command, activeSince: null, sessionStartedAt: null } });
}

describe('NativeBridge', () => {
  it('hands on an early snapshot only when it reads as one, and checks the whole as always', async () => {
    const whole = runtimeSnapshot({ events: [queuedEvent(3), queuedEvent(2), queuedEvent(1)] });
    for (const [early, told] of [
      [{ ...whole, events: [queuedEvent(3)] }, 1],
      [{ ...whole, events: [queuedEvent(1), queuedEvent(3)] }, 0],
    ] as const) {
      const ipc: TindlemarshIpc = {
        invoke: async (_command, _args, onEarly) => {
          onEarly?.(structuredClone(early));
          return structuredClone(whole);
        },
      };
      const seen: unknown[] = [];
      await expect(createNativeBridge(ipc).getSnapshot((first) => seen.push(first))).resolves.toEqual(whole);
      expect(seen).toEqual(told ? [early] : []);
    }
  });

  const eventInput = { eventId: '9b2f6f0e-4d1c-4a53-9c62-3f1e2d0a7b11', kind: 'start_work', workContext: 'Till' } as const;
  const enrollInput = { claimToken: 'ab'.repeat(32), workerLabel: 'Front desk PC' };

  it.each<[string, (bridge: CommandBridge) => Promise<unknown>, string, Record<string, unknown>]>([
    ['getSnapshot', (bridge) => bridge.getSnapshot(), 'get_runtime_snapshot', {}],
    ['recordEvent', (bridge) => bridge.recordEvent(eventInput), 'record_worker_event', { input: eventInput }],
    ['setNetworkMode', (bridge) => bridge.setNetworkMode('offline'), 'set_network_mode', { mode: 'offline' }],
    ['runRecoverySimulation', (bridge) => bridge.runRecoverySimulation(), 'run_recovery_simulation', {}],
    ['syncWorkEvents', (bridge) => bridge.syncWorkEvents(), 'sync_worker_events', {}],
    ['getEnrollmentSnapshot', (bridge) => bridge.getEnrollmentSnapshot(), 'get_enrollment_snapshot', {}],
    ['enrollDevice', (bridge) => bridge.enrollDevice(enrollInput), 'enroll_desktop_device', { input: enrollInput }],
    ['reportDeviceStatus', (bridge) => bridge.reportDeviceStatus(), 'report_desktop_device_status', {}],
    ['forgetEnrollment', (bridge) => bridge.forgetEnrollment(), 'forget_desktop_enrollment', {}],
    ['exportWorkerRecord', (bridge) => bridge.exportWorkerRecord(), 'export_worker_record', {}],
    ['getAutostart', (bridge) => bridge.getAutostart(), 'get_autostart', {}],
    ['setAutostart', (bridge) => bridge.setAutostart(true), 'set_autostart', { enabled: true }],
  ])('%s invokes %s', async (_operation, call, command, args) => {
    const answer = wellFormedAnswer(command);
    const { ipc, calls } = recordingIpc(async () => answer);
    await expect(call(createNativeBridge(ipc))).resolves.toEqual(answer);
    expect(calls).toEqual([[command, args]]);
  });

  it('refuses an answer of the wrong shape with an error that says so', async () => {
    const { ipc } = recordingIpc(async () => ({ ...runtimeSnapshot(), queueCounts: undefined }));
    await expect(createNativeBridge(ipc).getSnapshot()).rejects.toThrow(
      "The desktop program's answer could not be read: queueCounts is not an object.",
    );
  });

  it('passes a refusal on as the plain message string', async () => {
    const message = 'The local queue is unavailable because its lock was poisoned.';
    const { ipc } = recordingIpc(() => Promise.reject(message));
    await expect(createNativeBridge(ipc).getSnapshot()).rejects.toBe(message);
  });

  it('turns a shell that throws into a rejection', async () => {
    const ipc: TindlemarshIpc = {
      invoke: () => {
        throw 'Command get_runtime_snapshot not found';
      },
    };
    await expect(createNativeBridge(ipc).getSnapshot()).rejects.toBe('Command get_runtime_snapshot not found');
  });
});

describe('selectBridge', () => {
  const location = (protocol: string) => ({ protocol }) as Location;

  // Where the page runs, whether the program gave it a channel, and what the page then talks to.
  it.each([
    { name: 'uses the shell channel when the program defines one', protocol: 'app:', channel: true, picks: 'shell' },
    { name: 'uses the preview back end in a plain browser', protocol: 'http:', channel: false, picks: 'preview' },
    { name: 'never falls back to the preview inside the program', protocol: 'app:', channel: false, picks: 'nothing' },
  ] as const)('$name', async ({ protocol, channel, picks }) => {
    const invoke = vi.fn(async () => runtimeSnapshot());
    const bridge = selectBridge({ ...(channel ? { tindlemarshIpc: Object.freeze({ invoke }) } : {}), location: location(protocol) });
    if (picks === 'preview') {
      await expect(bridge.getSnapshot()).resolves.toMatchObject({ storageMode: PREVIEW_STORAGE_MODE });
      expect(invoke).not.toHaveBeenCalled();
    }
    if (picks === 'shell') {
      await bridge.getSnapshot();
      expect(invoke).toHaveBeenCalledWith('get_runtime_snapshot', {}, undefined, expect.objectContaining({ list: 'events' }));
    }
    if (picks === 'nothing') await expect(bridge.getSnapshot()).rejects.toEqual(expect.any(String));
  });

  it('starts the preview with a session since yesterday only when the address asks for it', async () => {
    const at = (search: string) => ({ protocol: 'http:', search }) as Location;
    const sample = await selectBridge({ location: at('?sample=session-since-yesterday') }).getSnapshot();
    expect(sample.runtime.mode).toBe('working');
    const started = new Date(sample.runtime.sessionStartedAt!);
    const yesterday = new Date();
    yesterday.setDate(yesterday.getDate() - 1);
    expect(started.toDateString()).toBe(yesterday.toDateString());
    await expect(selectBridge({ location: at('?other=1') }).getSnapshot()).resolves.toMatchObject({ events: [] });
  });
});
