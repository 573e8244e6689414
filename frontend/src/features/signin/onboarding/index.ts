// First use after sign-in: the forced slides (analytics choice, password
// change, two-factor setup), the welcome flow and the guided tour.

export { OnboardingOrchestrator } from './components/OnboardingOrchestrator.tsx';
export { TOUR_STATE_EVENT, tourStore } from './api/tourStore.ts';
export { TourOrchestrationProvider, useTourOrchestration } from './components/TourOrchestrationProvider.tsx';
export { WorkbenchTour } from './components/WorkbenchTour.tsx';
