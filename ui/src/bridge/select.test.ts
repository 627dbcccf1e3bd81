import { describe, expect, it, vi } from 'vitest';
import { runtimeSnapshot } from '../lib/test-fixtures';
import { selectBridge } from './select';

// Records each loading of the preview's back end.
const loads = vi.hoisted(() => [] as string[]);
vi.mock('./preview-backend', async (original) => {
  loads.push('preview-backend');
  return original();
});

describe('loading the preview back end', () => {
  it('never happens inside the program, and once on the preview’s first call', async () => {
    const invoke = vi.fn(async () => runtimeSnapshot());
    const native = selectBridge({ tindlemarshIpc: Object.freeze({ invoke }), location: { protocol: 'app:' } as Location });
    await native.getSnapshot();
    await native.getEnrollmentSnapshot().catch(() => undefined);
    expect(loads).toEqual([]);

    const preview = selectBridge({ location: { protocol: 'http:', search: '' } as Location });
    expect(loads).toEqual([]);
    await Promise.all([preview.getSnapshot(), preview.getEnrollmentSnapshot()]);
    await preview.getAutostart();
    expect(loads).toEqual(['preview-backend']);
  });
});
