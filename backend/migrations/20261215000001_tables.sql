-- Norvane's tables. Every owner column defaults to the caller (auth.uid()) and goes with
-- the account; record links (link_id, kanban_stage_id) are loose on purpose: a link to a
-- deleted record or stage is simply not shown.

CREATE TABLE IF NOT EXISTS public.kanban_stages (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  board text NOT NULL CHECK (btrim(board) <> ''),
  name text NOT NULL,
  position integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS kanban_stages_user_idx ON public.kanban_stages (user_id, position);

CREATE TABLE IF NOT EXISTS public.tasks (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  title text NOT NULL CHECK (btrim(title) <> ''),
  status text NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'done')),
  source text NOT NULL DEFAULT 'manual' CHECK (source IN ('manual', 'ai', 'ocr')),
  due_date date,
  sort_order integer NOT NULL DEFAULT 0,
  parent_task_id uuid,
  reminder_at timestamptz,
  assignee_email text,
  attachment_url text,
  link_type text CHECK (link_type IN ('project', 'client', 'deal', 'document', 'task',
                                      'organization', 'custom')),
  link_id uuid,
  repeat_frequency text CHECK (repeat_frequency IN ('daily', 'weekly', 'monthly', 'yearly')),
  duration_minutes integer NOT NULL DEFAULT 30 CHECK (duration_minutes >= 0),
  description text,
  is_private boolean NOT NULL DEFAULT false,
  repeat_until date,
  recurrence_master_id uuid,
  is_deleted_occurrence boolean NOT NULL DEFAULT false,
  inbox boolean NOT NULL DEFAULT false,
  reminder_offset_minutes integer DEFAULT 15,
  notification_snoozed_until timestamptz,
  deleted_at timestamptz,
  recurrence_anchor_date date,
  recurrence_date date,
  rolled_over_from date,
  link_url text,
  kanban_stage_id uuid,
  task_type text CHECK (task_type IN ('subscription')),
  amount numeric,
  currency text,
  card_last4 text CHECK (card_last4 ~ '^[0-9]{0,4}$'),
  bank text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS tasks_user_due_idx ON public.tasks (user_id, due_date);
CREATE INDEX IF NOT EXISTS tasks_master_idx ON public.tasks (recurrence_master_id)
  WHERE recurrence_master_id IS NOT NULL;

CREATE TABLE IF NOT EXISTS public.projects (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL CHECK (btrim(name) <> ''),
  color text,
  sort_order integer NOT NULL DEFAULT 0,
  status text NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'done')),
  kanban_stage_id uuid,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS projects_user_idx ON public.projects (user_id);

CREATE TABLE IF NOT EXISTS public.organizations (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL CHECK (btrim(name) <> ''),
  inn text,
  website text,
  main_contact_id uuid,
  sort_order integer NOT NULL DEFAULT 0,
  kanban_stage_id uuid,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS organizations_user_idx ON public.organizations (user_id);

CREATE TABLE IF NOT EXISTS public.clients (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL CHECK (btrim(name) <> ''),
  company text,
  mobile_phone text,
  email text,
  organization_id uuid REFERENCES public.organizations (id) ON DELETE SET NULL,
  sort_order integer NOT NULL DEFAULT 0,
  kanban_stage_id uuid,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS clients_user_idx ON public.clients (user_id);

DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'organizations_main_contact_fkey') THEN
    ALTER TABLE public.organizations ADD CONSTRAINT organizations_main_contact_fkey
      FOREIGN KEY (main_contact_id) REFERENCES public.clients (id) ON DELETE SET NULL;
  END IF;
END
$$;

CREATE TABLE IF NOT EXISTS public.deals (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL CHECK (btrim(name) <> ''),
  client_id uuid REFERENCES public.clients (id) ON DELETE SET NULL,
  value numeric,
  stage text NOT NULL DEFAULT 'Lead' CHECK (stage IN ('Lead', 'Negotiation', 'Won', 'Lost')),
  sort_order integer NOT NULL DEFAULT 0,
  kanban_stage_id uuid,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS deals_user_idx ON public.deals (user_id);

CREATE TABLE IF NOT EXISTS public.documents (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL CHECK (btrim(name) <> ''),
  file_url text,
  sort_order integer NOT NULL DEFAULT 0,
  kanban_stage_id uuid,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS documents_user_idx ON public.documents (user_id);

CREATE TABLE IF NOT EXISTS public.custom_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL CHECK (btrim(name) <> ''),
  custom_entity text,
  sort_order integer NOT NULL DEFAULT 0,
  kanban_stage_id uuid,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS custom_items_user_idx ON public.custom_items (user_id);

CREATE TABLE IF NOT EXISTS public.user_settings (
  user_id uuid PRIMARY KEY DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  timezone text,
  timezone_desktop text,
  timezone_mobile text,
  custom_label text,
  anthropic_api_key text,
  work_hour_start integer CHECK (work_hour_start BETWEEN 0 AND 23),
  work_hour_end integer CHECK (work_hour_end BETWEEN 1 AND 24),
  theme_mode text CHECK (theme_mode IN ('system', 'light', 'dark')),
  sections jsonb CHECK (sections IS NULL OR jsonb_typeof(sections) = 'array'),
  hide_nav_bar boolean,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CHECK (work_hour_start IS NULL OR work_hour_end IS NULL OR work_hour_start < work_hour_end)
);

CREATE TABLE IF NOT EXISTS public.team_members (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL DEFAULT '',
  email text NOT NULL CHECK (position('@' IN email) > 1),
  invited_user_id uuid REFERENCES auth.users (id) ON DELETE SET NULL,
  last_message_at timestamptz,
  sort_order integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS team_members_owner_idx ON public.team_members (owner_id);
CREATE INDEX IF NOT EXISTS team_members_invited_idx ON public.team_members (invited_user_id);
CREATE INDEX IF NOT EXISTS team_members_email_idx ON public.team_members (lower(email));

CREATE TABLE IF NOT EXISTS public.team_messages (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  team_member_id uuid NOT NULL REFERENCES public.team_members (id) ON DELETE CASCADE,
  sender_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  body text NOT NULL CHECK (btrim(body) <> ''),
  created_at timestamptz NOT NULL DEFAULT now(),
  read_at timestamptz
);
CREATE INDEX IF NOT EXISTS team_messages_member_idx ON public.team_messages (team_member_id, created_at);

CREATE TABLE IF NOT EXISTS public.task_attachments (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  task_id uuid NOT NULL REFERENCES public.tasks (id) ON DELETE CASCADE,
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  file_name text NOT NULL CHECK (btrim(file_name) <> ''),
  storage_path text NOT NULL CHECK (btrim(storage_path) <> ''),
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS task_attachments_task_idx ON public.task_attachments (task_id, created_at);

-- Feedback sent from the app; written only by the feedback function (service role).
CREATE TABLE IF NOT EXISTS public.feedback (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid REFERENCES auth.users (id) ON DELETE SET NULL,
  email text,
  comment text NOT NULL,
  build text,
  platform text CHECK (platform IN ('desktop', 'mobile')),
  attachment_name text,
  attachment_type text,
  attachment_path text,
  created_at timestamptz NOT NULL DEFAULT now()
);

-- Invitations waiting for an account; written only by the invite function (service role).
CREATE TABLE IF NOT EXISTS public.team_invitations (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  inviter_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  name text,
  email text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (inviter_id, email)
);
