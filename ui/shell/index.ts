export * from './ipc';
export * from './event';
export * from './window';
export * from './dragRegion';
export * from './app';
export * from './deepLink';
export * from './opener';
export * from './process';
