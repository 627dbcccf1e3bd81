import type {
  AutostartState,
  EnrollDeviceInput,
  EnrollmentSnapshot,
  ExportOutcome,
  NetworkMode,
  RecordWorkerEventInput,
  ShownSnapshot,
} from '../lib/types';

/**
 * Everything the screen can ask of the local side. Each operation resolves with
 * the fresh record it concerns, or rejects: with an Error from the preview back
 * end, with the plain message string from the native shell.
 */
export interface CommandBridge {
  /**
   * `early`, where the side can, is first given the snapshot with only its newest events, while
   * the rest still arrives: enough to draw the screen by.
   */
  getSnapshot(early?: (first: ShownSnapshot) => void): Promise<ShownSnapshot>;
  recordEvent(input: RecordWorkerEventInput): Promise<ShownSnapshot>;
  setNetworkMode(mode: NetworkMode): Promise<ShownSnapshot>;
  runRecoverySimulation(): Promise<ShownSnapshot>;
  syncWorkEvents(): Promise<ShownSnapshot>;
  getEnrollmentSnapshot(): Promise<EnrollmentSnapshot>;
  enrollDevice(input: EnrollDeviceInput): Promise<EnrollmentSnapshot>;
  reportDeviceStatus(): Promise<EnrollmentSnapshot>;
  forgetEnrollment(): Promise<EnrollmentSnapshot>;
  /** Asks where to save and writes every stored event there as CSV; the page never names a path. */
  exportWorkerRecord(): Promise<ExportOutcome>;
  getAutostart(): Promise<AutostartState>;
  setAutostart(enabled: boolean): Promise<AutostartState>;
}
