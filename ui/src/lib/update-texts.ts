// The update check's and the installation's texts, apart from the flow, which loads when the
// worker first checks.
export const updateTexts = {
  latest: 'You have the latest version.',
  latestForYou: 'You have the latest version available to you.',
  ready: 'An update is ready.',
  requiredReady: 'A required update is ready.',
  checkFailed: 'Could not check for updates. Try again later.',
  installFailed: 'The signed update could not be installed.',
  checkFirst: 'Check for an update before installing.',
} as const;
