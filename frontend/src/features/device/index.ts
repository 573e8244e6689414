// This installation towards the hosted service: its device id, its
// registration, and where the hosted service lives.

export { DeviceIdService, deviceIdService } from './api/deviceIdService.ts';
export {
  DEVICE_REGISTERED_EVENT,
  DeviceRegisterService,
  deviceRegisterService,
  type DeviceRegisteredDetail,
  type DeviceRegistration,
} from './api/deviceRegisterService.ts';
export {
  PRIVACY_POLICY_PATH,
  TERMS_OF_SERVICE_PATH,
  hostedBaseUrl,
  hostedDomain,
  hostedHost,
  hostedUrl,
} from './api/hostedService.ts';
export { useDeviceRegister } from './hooks/useDeviceRegister.ts';
